#!/usr/bin/env python3
"""The gateway's till page in a real browser (headless Chromium through
chromedriver): enter the token, pay 12.34, then play the cashier's part of
one of these and check what the page tells:

    menu ITEM        answer the terminal's menu with a click on ITEM; the
                     approval and the receipt are shown
    unknown          the terminal leaves the operation open and does not
                     confirm its cancellation: the page says so, with what
                     to do and the operation's id, and never "Approved"
    cancel-refused   press Cancel while the terminal shows its menu: the
                     page says the terminal decides, then that the terminal
                     did not take the cancel when it approves anyway

    till_page.py URL TOKEN SCREENSHOT PROFILE_DIR MODE [ITEM]

Screenshots go to SCREENSHOT and beside it (SCREENSHOT with a suffix for
the moments before the end). Prints the texts shown; exit 0 when the page
showed what it must, the reason on stderr otherwise.
"""
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as ready
from selenium.webdriver.support.ui import WebDriverWait


def text(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def pay(driver, wait, token):
    wait.until(ready.visibility_of_element_located((By.ID, "token"))).send_keys(token)
    driver.find_element(By.CSS_SELECTOR, "#token-form button").click()
    amount = wait.until(ready.visibility_of_element_located((By.ID, "amount")))
    amount.clear()
    amount.send_keys("12.34")
    driver.find_element(By.ID, "pay").click()


def menu(driver, wait, screenshot, item):
    choice = wait.until(ready.element_to_be_clickable(
        (By.XPATH, "//div[@id='dialog-choices']/button[text()='%s']" % item)))
    driver.save_screenshot(screenshot.replace(".png", "-menu.png"))
    choice.click()
    wait.until(ready.text_to_be_present_in_element((By.ID, "result-title"), "Approved"))
    wait.until(ready.visibility_of_element_located((By.ID, "receipt")))
    driver.save_screenshot(screenshot)
    print(text(driver, "result-fields"))


def unknown(driver, wait, screenshot):
    wait.until(ready.text_to_be_present_in_element((By.ID, "result-title"), "Unknown"))
    driver.save_screenshot(screenshot)
    action, status, fields = text(driver, "result-action"), text(driver, "status"), text(driver, "result-fields")
    print("title: %s\naction: %s\nstatus: %s\n%s" % (text(driver, "result-title"), action, status, fields))
    expect("Do not hand over the goods" in action and "supervisor" in action, "no instruction: " + action)
    expect("op_" in action and "op_" in fields, "no operation id: " + action)
    expect("Approved" not in driver.find_element(By.TAG_NAME, "main").text, "the page says Approved")


def cancel_refused(driver, wait, screenshot):
    wait.until(ready.visibility_of_element_located((By.ID, "dialog-choices")))
    driver.find_element(By.ID, "cancel").click()
    note = wait.until(ready.visibility_of_element_located((By.ID, "cancel-note"))).text
    driver.save_screenshot(screenshot.replace(".png", "-cancel-requested.png"))
    print("after cancel: %s" % note)
    expect(note == "Cancel requested: the terminal decides.", "after cancel: " + note)
    wait.until(ready.text_to_be_present_in_element((By.ID, "result-title"), "Approved"))
    driver.save_screenshot(screenshot)
    action, status = text(driver, "result-action"), text(driver, "status")
    print("title: %s\naction: %s\nstatus: %s" % (text(driver, "result-title"), action, status))
    expect("did not take the cancel" in action, "approved after a cancel without saying so: " + action)
    expect(not driver.find_element(By.ID, "cancel-note").is_displayed(), "the cancel note stays")


def main() -> int:
    url, token, screenshot, profile, mode = sys.argv[1:6]
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=720,1280", "--user-data-dir=" + profile):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        wait = WebDriverWait(driver, 60)
        driver.get(url)
        pay(driver, wait, token)
        if mode == "menu":
            menu(driver, wait, screenshot, sys.argv[6])
        elif mode == "unknown":
            unknown(driver, wait, screenshot)
        elif mode == "cancel-refused":
            cancel_refused(driver, wait, screenshot)
        else:
            raise ValueError("unknown mode " + mode)
        return 0
    except Exception as failure:  # the page's state helps more than the trace
        print("till page: %s\nstatus: %s" % (failure, driver.find_element(By.ID, "status").text), file=sys.stderr)
        driver.save_screenshot(screenshot.replace(".png", "-failed.png"))
        return 1
    finally:
        driver.quit()


if __name__ == "__main__":
    sys.exit(main())
