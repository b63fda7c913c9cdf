// An X server of the test's own (Xvfb on the first free display, which Xvfb
// picks itself with -displayfd), DISPLAY pointing at it for the life of the
// object; and the means to work a window on it as a person would: xdotool
// for keys, text and clicks, and a screenshot of a window as a PNG file.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "platform/ChildProcess.h"

namespace testsupport {

class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-ac",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd poller{fds[0], POLLIN, 0};
        char c;
        while (poll(&poller, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            Stop();
            throw std::runtime_error("Xvfb did not start");
        }
        name_ = ":" + number;
        env_ = std::make_unique<ScopedEnv>("DISPLAY", name_);
    }
    ~VirtualDisplay() { Stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& Name() const { return name_; }

private:
    void Stop() {
        env_.reset();
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    std::string name_;
    std::unique_ptr<ScopedEnv> env_;
};

// xdotool on the display named by DISPLAY.
namespace xdo {

inline platform::ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return platform::RunProgram(args);
}

// The first window whose name matches the pattern (a regular expression),
// waiting at most timeoutMs; 0 when none appeared.
inline unsigned long WaitForWindow(const std::string& pattern, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        const auto result = Run({"search", "--onlyvisible", "--name", pattern});
        if (result.exitCode == 0) {
            std::istringstream ids(result.output);
            unsigned long id = 0;
            if (ids >> id)
                return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

// Waits until no visible window matches the pattern; false after timeoutMs.
inline bool WaitGone(const std::string& pattern, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (Run({"search", "--onlyvisible", "--name", pattern}).exitCode != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Gives the window the keyboard focus (there is no window manager).
inline void Focus(unsigned long window) {
    const std::string id = std::to_string(window);
    for (int i = 0; i < 100; ++i) {
        Run({"windowfocus", id});
        const auto focused = Run({"getwindowfocus"});
        if (focused.output.find(id) != std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline void Keys(unsigned long window, const std::vector<std::string>& keys) {
    Focus(window);
    std::vector<std::string> args{"key", "--delay", "30"};
    args.insert(args.end(), keys.begin(), keys.end());
    Run(args);
}

inline void Type(unsigned long window, const std::string& text) {
    Focus(window);
    Run({"type", "--delay", "20", text});
}

// A left click at x, y inside the window.
inline void Click(unsigned long window, int x, int y) {
    Run({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)});
    Run({"click", "1"});
}

}  // namespace xdo

// Writes the image as an 8-bit RGB PNG; false when libpng fails.
inline bool WritePng(std::FILE* out, XImage* image, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    if (!info || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            unsigned char* rgb = &row[static_cast<std::size_t>(x) * 3];
            rgb[0] = static_cast<unsigned char>((pixel >> 16) & 0xFF);
            rgb[1] = static_cast<unsigned char>((pixel >> 8) & 0xFF);
            rgb[2] = static_cast<unsigned char>(pixel & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Saves the window's picture as a PNG file in the folder named by
// ORVAN_ARTIFACTS (nothing when it is not set); returns the file written.
inline std::string SaveScreenshot(unsigned long window, const std::string& name) {
    const char* folder = std::getenv("ORVAN_ARTIFACTS");
    if (!folder || !*folder)
        return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string file = (std::filesystem::path(folder) / (name + ".png")).string();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    bool written = false;
    if (image) {
        if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
            written = WritePng(out, image, attributes.width, attributes.height);
            std::fclose(out);
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return written ? file : std::string();
}

}  // namespace testsupport
