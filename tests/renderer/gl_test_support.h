#ifndef TESTS_RENDERER_GL_TEST_SUPPORT_H
#define TESTS_RENDERER_GL_TEST_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <tavmar/fileio/image_io.h>

#include <tavmar/util/file_system.h>

#include <tests/common/scoped_resource_dir.h>
#include <tests/common/temp_dir.h>

namespace tav_test {

// Writes `text` to `path`, making its folders.
inline void write_text_file(const std::string &path, const std::string &text) {
    tq::file_system::create_directory(tq::file_system::parent_directory(path));
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Saves an RGBA frame (bottom row first, as OpenGL reads it) as a PNG under /tmp/tav_gl_frames/ so a
// failing picture can be looked at; returns the path.
inline std::string save_frame(const std::string &name, const std::vector<unsigned char> &rgba, int width, int height) {
    tq::file_system::create_directory("/tmp/tav_gl_frames");
    const std::string path = "/tmp/tav_gl_frames/" + name + ".png";
    tq::ImageIO::save(path, rgba, width, height, 4, true);
    return path;
}

// An image decoded by an independent decoder (Pillow): RGB bytes, top row first. Empty when the file
// cannot be decoded.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Several files in one decoder run (each start of the decoder costs a tenth of a second).
inline std::vector<DecodedImage> decode_with_pillow(const std::vector<std::string> &files) {
    std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image\n"
                          "for f in sys.argv[1:]:\n"
                          "    im = Image.open(f).convert('RGB'); print(im.width, im.height, im.tobytes().hex())\"";
    for (const std::string &file : files)
        command += " '" + file + "'";
    command += " 2>/dev/null";
    std::vector<DecodedImage> images(files.size());
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return images;
    std::string output;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, n);
    ::pclose(pipe);
    std::istringstream in(output);
    for (DecodedImage &image : images) {
        std::string hex;
        if (!(in >> image.width >> image.height >> hex))
            break;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            image.rgb.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return images;
}

inline DecodedImage decode_with_pillow(const std::string &file) {
    return decode_with_pillow(std::vector<std::string>{file})[0];
}

} // namespace tav_test

#endif
