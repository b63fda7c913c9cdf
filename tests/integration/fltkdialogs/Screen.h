// The X display of a window test as a person sees it: windows found by
// their class, the keyboard focus, synthetic key presses (xdotool, through
// the XTEST extension, as from a real keyboard) and screenshots as PNG files.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Programs.h"

namespace dialogstest {

class Screen {
public:
    explicit Screen(std::string display) : display_(std::move(display)) {}

    // The visible window of that class; empty while there is none.
    std::string Window(const std::string& windowClass) const {
        std::string id = Xdotool({"search", "--onlyvisible", "--class", "^" + windowClass + "$"});
        if (const auto end = id.find('\n'); end != std::string::npos) id.resize(end);
        return id;
    }
    // Waits until a window of that class is shown and has the keyboard
    // focus (the library gives it the focus once it has drawn it).
    std::string WaitForFocused(const std::string& windowClass) const {
        std::string id;
        testsupport::WaitUntil([&] {
            id = Window(windowClass);
            return !id.empty() && Focus() == id;
        });
        return Focus() == id ? id : std::string();
    }
    // Waits until no window of that class is shown, or (with id) until that
    // one is not.
    bool WaitForGone(const std::string& windowClass, const std::string& id = "") const {
        return testsupport::WaitUntil([&] {
            const std::string shown =
                "\n" + Xdotool({"search", "--onlyvisible", "--class", "^" + windowClass + "$"});
            return id.empty() ? shown == "\n" : shown.find("\n" + id + "\n") == std::string::npos;
        });
    }
    std::string Focus() const {
        std::string id = Xdotool({"getwindowfocus"});
        if (const auto end = id.find('\n'); end != std::string::npos) id.resize(end);
        return id;
    }
    // Key names of X ("Return", "Escape", "Down", "BackSpace", "y").
    void Keys(const std::vector<std::string>& keys) const {
        std::vector<std::string> args = {"key", "--delay", "20"};
        args.insert(args.end(), keys.begin(), keys.end());
        Xdotool(args);
    }
    void Type(const std::string& text) const { Xdotool({"type", "--delay", "20", text}); }

    // Saves the whole screen as a PNG file; false when that failed.
    bool Save(const std::string& path) const {
        Display* display = XOpenDisplay(display_.c_str());
        if (!display) return false;
        const ::Window root = DefaultRootWindow(display);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, root, &attributes);
        XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        bool saved = false;
        if (image) {
            saved = WritePng(path, image, attributes.width, attributes.height);
            XDestroyImage(image);
        }
        XCloseDisplay(display);
        return saved;
    }

private:
    std::string Xdotool(std::vector<std::string> args) const {
        args.insert(args.begin(), "xdotool");
        setenv("DISPLAY", display_.c_str(), 1);
        return testsupport::Output(args);
    }

    static int Shift(unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    }

    static bool WritePng(const std::string& path, XImage* image, int width, int height) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        bool ok = false;
        if (png && info && setjmp(png_jmpbuf(png)) == 0) {
            png_init_io(png, file);
            png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                         PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
            const int red = Shift(image->red_mask), green = Shift(image->green_mask), blue = Shift(image->blue_mask);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>((pixel & image->red_mask) >> red);
                    row[static_cast<std::size_t>(x) * 3 + 1] =
                        static_cast<png_byte>((pixel & image->green_mask) >> green);
                    row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>((pixel & image->blue_mask) >> blue);
                }
                png_write_row(png, row.data());
            }
            png_write_end(png, nullptr);
            ok = true;
        }
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return ok;
    }

    std::string display_;
};

// The folder for files a person looks at after the run: ORVAN_ARTIFACTS,
// else the build's artifacts/ folder.
inline std::string ArtifactsDir() {
    const char* dir = std::getenv("ORVAN_ARTIFACTS");
    return dir && *dir ? dir : ARTIFACTS_DIR;
}

}  // namespace dialogstest
