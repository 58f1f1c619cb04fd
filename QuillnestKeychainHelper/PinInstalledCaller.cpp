// Run by the install rules: writes the SHA-256 digest of the application as installed into the
// installed keychain helper, so that the helper serves the executable that was really installed,
// stripped or not.
//   PinInstalledCaller <installed helper> <64 lower-case hexadecimal digits>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <installed helper> <sha-256 of the installed application>\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const std::string_view digest = argv[2];
    if (digest.size() != 64 || !std::all_of(digest.begin(), digest.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) {
        std::fprintf(stderr, "%s: not a SHA-256 digest: %s\n", argv[0], argv[2]);
        return 2;
    }
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], path.c_str());
            return 1;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The slot is the label followed by 64 digits; the installed file has exactly one, whatever digits
    // an earlier installation left in it.
    const std::string_view label = "QuillnestKeychainHelper installed caller SHA-256:";
    size_t found = std::string::npos;
    int count = 0;
    for (size_t at = bytes.find(label); at != std::string::npos; at = bytes.find(label, at + 1)) {
        found = at;
        ++count;
    }
    if (count != 1 || found + label.size() + digest.size() > bytes.size()) {
        std::fprintf(stderr, "%s: %s has %d caller slots, expected one\n", argv[0], path.c_str(), count);
        return 1;
    }
    // Written in place: the installed file keeps its owner and mode.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff(found + label.size()));
    out.write(digest.data(), std::streamsize(digest.size()));
    out.flush();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
        return 1;
    }
    return 0;
}
