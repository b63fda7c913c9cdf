#!/usr/bin/env python3
"""The gateway's till page in a real browser (headless Chromium through
chromedriver): enter the token, pay 12.34, answer the terminal's menu with a
click, wait for the approval, save a screenshot.

    till_page.py URL TOKEN SCREENSHOT PROFILE_DIR ITEM

Exit 0 when the page showed the approval; the reason on stderr otherwise.
"""
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as ready
from selenium.webdriver.support.ui import WebDriverWait


def main() -> int:
    url, token, screenshot, profile, item = sys.argv[1:6]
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
        wait.until(ready.visibility_of_element_located((By.ID, "token"))).send_keys(token)
        driver.find_element(By.CSS_SELECTOR, "#token-form button").click()
        amount = wait.until(ready.visibility_of_element_located((By.ID, "amount")))
        amount.clear()
        amount.send_keys("12.34")
        driver.find_element(By.ID, "pay").click()
        choice = wait.until(ready.element_to_be_clickable(
            (By.XPATH, "//div[@id='dialog-choices']/button[text()='%s']" % item)))
        driver.save_screenshot(screenshot.replace(".png", "-menu.png"))
        choice.click()
        wait.until(ready.text_to_be_present_in_element((By.ID, "result-title"), "Approved"))
        wait.until(ready.visibility_of_element_located((By.ID, "receipt")))
        driver.save_screenshot(screenshot)
        print(driver.find_element(By.ID, "result-fields").text)
        return 0
    except Exception as failure:  # the page's state helps more than the trace
        print("till page: %s\nstatus: %s" % (failure, driver.find_element(By.ID, "status").text), file=sys.stderr)
        driver.save_screenshot(screenshot.replace(".png", "-failed.png"))
        return 1
    finally:
        driver.quit()


if __name__ == "__main__":
    sys.exit(main())
