// Stands in for the keychain helper where a test needs a helper that misbehaves. The request's "key"
// chooses the behaviour; every start is logged to the file named by FAKE_KEYCHAIN_HELPER_LOG.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

int main()
{
    if (const char *log = std::getenv("FAKE_KEYCHAIN_HELPER_LOG")) {
        if (FILE *file = std::fopen(log, "a")) {
            std::fputs("started\n", file);
            std::fclose(file);
        }
    }
    const std::string request((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const auto has = [&](const char *text) { return request.find(text) != std::string::npos; };
    if (has("\"key\":\"hang\"")) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 1;
    }
    if (has("\"key\":\"silent\""))
        return 1;
    if (has("\"key\":\"garbage\"")) {
        std::cout << "not a response";
        return 0;
    }
    const std::string marker = "\"key\":\"status:";
    if (const auto at = request.find(marker); at != std::string::npos) {
        std::cout << "{\"status\":" << std::atoi(request.c_str() + at + marker.size()) << "}";
        return 0;
    }
    std::cout << "{\"status\":0,\"value\":\"ZmFrZQ==\"}";
    return 0;
}
