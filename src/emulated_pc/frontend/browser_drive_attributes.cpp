// The DOS attributes of the page's drive. The browser's file system keeps no
// extended attributes, so the page holds the manifest's attributes by path
// and answers the drive's reads of user.DOSATTRIB from them.
#include <emscripten.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace {

// The JavaScript inside EM_JS is no C++ to format.
// clang-format off
// The attribute's text ("0x30") copied into value; its length, 0 when the
// page has none, -1 when it does not fit.
EM_JS(int, pageDosAttributeText, (const char* path, char* value, int size), {
    const text = Module.mosaic.dosAttributes[UTF8ToString(path)];
    if (text === undefined) return 0;
    if (lengthBytesUTF8(text) > size) return -1;
    for (let i = 0; i < text.length; ++i) HEAPU8[value + i] = text.charCodeAt(i) & 0xFF;
    return text.length;
});

// clang-format on

}  // namespace

extern "C" ssize_t getxattr(const char* path, const char* name, void* value, size_t size) {
    if (std::strcmp(name, "user.DOSATTRIB") != 0) {
        errno = ENODATA;
        return -1;
    }
    const int length = pageDosAttributeText(path, static_cast<char*>(value), static_cast<int>(size));
    if (length <= 0) errno = length == 0 ? ENODATA : ERANGE;
    return length <= 0 ? -1 : length;
}
