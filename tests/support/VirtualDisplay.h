// An X server of the test's own (Xvfb on the first free display, which Xvfb
// picks itself with -displayfd), DISPLAY pointing at it for the life of the
// object; and the means to work windows on it as a person would: xdotool for
// finding windows, keys, text and clicks (through the XTEST extension, as from
// a real keyboard), and screenshots as PNG files.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Program.h"
#include "TempDir.h"

namespace testsupport {

class VirtualDisplay {
public:
    VirtualDisplay() {
        // Xvfb writes the display number to standard output (-displayfd 1),
        // which goes with its messages into a file of the test's own.
        // -noreset: a server that resets when its last client leaves refuses
        // whoever connects meanwhile.
        ProgramOptions options;
        options.output = dir_ / "xvfb.log";
        server_ = std::make_unique<Program>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                     "-ac", "-noreset"},
            options);
        std::string number;
        WaitUntil([&] {
            std::istringstream lines(TempDir::read(dir_ / "xvfb.log"));
            // A whole line of digits, its end written too.
            for (std::string line; number.empty() && std::getline(lines, line) && !lines.eof();)
                if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) number = line;
            return !number.empty() || server_->Wait(0) != -1;
        }, 20000);
        if (number.empty()) {
            Stop();
            throw std::runtime_error("Xvfb did not start: " + TempDir::read(dir_ / "xvfb.log"));
        }
        name_ = ":" + number;
        env_ = std::make_unique<ScopedEnv>("DISPLAY", name_);
    }
    ~VirtualDisplay() { Stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N".
    const std::string& Name() const { return name_; }

private:
    // SIGTERM, so that the server removes its socket and lock file.
    void Stop() {
        env_.reset();
        if (server_) {
            server_->Signal(SIGTERM);
            server_->Wait();
            server_.reset();
        }
    }

    TempDir dir_;
    std::unique_ptr<Program> server_;
    std::string name_;
    std::unique_ptr<ScopedEnv> env_;
};

// xdotool on the display named by DISPLAY.
namespace xdo {

inline std::string Run(std::vector<std::string> args, int* code = nullptr) {
    args.insert(args.begin(), "xdotool");
    return Output(args, code);
}

// The first window a search finds (xdotool search arguments); 0 when none.
inline unsigned long Search(const std::vector<std::string>& criteria) {
    std::vector<std::string> args{"search", "--onlyvisible"};
    args.insert(args.end(), criteria.begin(), criteria.end());
    int code = -1;
    std::istringstream ids(Run(args, &code));
    unsigned long id = 0;
    return code == 0 && ids >> id ? id : 0;
}

// The window that has the keyboard focus; 0 when none.
inline unsigned long Focused() {
    std::istringstream ids(Run({"getwindowfocus"}));
    unsigned long id = 0;
    return ids >> id ? id : 0;
}

// The first window whose name matches the pattern (a regular expression),
// waiting at most timeoutMs; 0 when none appeared.
inline unsigned long WaitForWindow(const std::string& pattern, int timeoutMs = 20000) {
    unsigned long id = 0;
    WaitUntil([&] { return (id = Search({"--name", pattern})) != 0; }, timeoutMs);
    return id;
}

// Waits until a window of the class is shown and has the keyboard focus
// (a dialogs library gives it the focus once it has drawn it); its id, 0
// when none came within timeoutMs.
inline unsigned long WaitForFocusedClass(const std::string& windowClass, int timeoutMs = 30000) {
    unsigned long id = 0;
    const bool focused = WaitUntil([&] {
        id = Search({"--class", "^" + windowClass + "$"});
        return id != 0 && Focused() == id;
    }, timeoutMs);
    return focused ? id : 0;
}

// Waits until no visible window matches the pattern; false after timeoutMs.
inline bool WaitGone(const std::string& pattern, int timeoutMs = 20000) {
    return WaitUntil([&] { return Search({"--name", pattern}) == 0; }, timeoutMs);
}

// Waits until no window of the class is shown, or (with window) until that
// one is not; false after timeoutMs.
inline bool WaitGoneClass(const std::string& windowClass, unsigned long window = 0, int timeoutMs = 30000) {
    return WaitUntil([&] {
        int code = -1;
        const std::string shown = "\n" + Run({"search", "--onlyvisible", "--class", "^" + windowClass + "$"}, &code);
        return window == 0 ? code != 0 : shown.find("\n" + std::to_string(window) + "\n") == std::string::npos;
    }, timeoutMs);
}

// Gives the window the keyboard focus (there is no window manager).
inline void Focus(unsigned long window) {
    WaitUntil([&] {
        Run({"windowfocus", std::to_string(window)});
        return Focused() == window;
    }, 2000);
}

// Key names of X ("Return", "Escape", "Down", "BackSpace", "y"), pressed
// on the window that has the focus.
inline void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"key", "--delay", "30"};
    args.insert(args.end(), keys.begin(), keys.end());
    Run(args);
}
inline void Keys(unsigned long window, const std::vector<std::string>& keys) {
    Focus(window);
    Keys(keys);
}

// Types text as it stands (UTF-8) on the window that has the focus.
inline void Type(const std::string& text) { Run({"type", "--delay", "20", text}); }
inline void Type(unsigned long window, const std::string& text) {
    Focus(window);
    Type(text);
}

// A left click at x, y inside the window.
inline void Click(unsigned long window, int x, int y) {
    Run({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)});
    Run({"click", "1"});
}

// A press at x, y inside the window, moved to x2, y2 and let go there, as a
// finger that slides.
inline void Slide(unsigned long window, int x, int y, int x2, int y2) {
    Run({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)});
    Run({"mousedown", "1"});
    Run({"mousemove", "--window", std::to_string(window), std::to_string(x2), std::to_string(y2)});
    Run({"mouseup", "1"});
}

struct Size {
    int w = 0;
    int h = 0;
};

// The window's width and height; zero when it is gone.
inline Size SizeOf(unsigned long window) {
    std::istringstream lines(Run({"getwindowgeometry", "--shell", std::to_string(window)}));
    Size size;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("WIDTH=", 0) == 0) size.w = std::atoi(line.c_str() + 6);
        if (line.rfind("HEIGHT=", 0) == 0) size.h = std::atoi(line.c_str() + 7);
    }
    return size;
}

}  // namespace xdo

namespace detail {

inline int MaskShift(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Writes the image as an 8-bit RGB PNG; false when libpng fails.
inline bool WritePng(std::FILE* out, XImage* image, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    if (!info || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int red = MaskShift(image->red_mask), green = MaskShift(image->green_mask);
    const int blue = MaskShift(image->blue_mask);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            png_byte* rgb = &row[static_cast<std::size_t>(x) * 3];
            rgb[0] = static_cast<png_byte>((pixel & image->red_mask) >> red);
            rgb[1] = static_cast<png_byte>((pixel & image->green_mask) >> green);
            rgb[2] = static_cast<png_byte>((pixel & image->blue_mask) >> blue);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace detail

// Saves the window's picture (window 0: the whole screen) as a PNG file,
// making its folder; false when that failed.
inline bool SavePng(unsigned long window, const std::string& file) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const ::Window drawable = window ? ::Window(window) : DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, drawable, &attributes);
    XImage* image = XGetImage(display, drawable, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    bool written = false;
    if (image) {
        if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
            written = detail::WritePng(out, image, attributes.width, attributes.height);
            std::fclose(out);
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return written;
}

// The folder of the screenshots a person looks at after the run: named by
// ORVAN_ARTIFACTS, else the build's (ARTIFACTS_DIR) where the test program
// knows it; empty when neither.
inline std::string ArtifactsFolder() {
    const char* folder = std::getenv("ORVAN_ARTIFACTS");
    if (folder && *folder) return folder;
#ifdef ARTIFACTS_DIR
    return ARTIFACTS_DIR;
#else
    return {};
#endif
}

// Saves the window's picture as name.png in the artifacts folder (nothing
// without one); returns the file written.
inline std::string SaveScreenshot(unsigned long window, const std::string& name) {
    const std::string folder = ArtifactsFolder();
    if (folder.empty()) return {};
    const std::string file = (std::filesystem::path(folder) / (name + ".png")).string();
    return SavePng(window, file) ? file : std::string();
}

}  // namespace testsupport
