// Reads one URL text per line and prints the shell's trust decision for it:
// "1" trusted, "0" untrusted, "E" not a URL. Used by the differential check against Node.
#include <iostream>
#include <string>

#include "orvane/trust.hpp"

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        auto url = platform::Url::parse(line);
        std::cout << (!url ? "E" : orvane::is_trusted_url(*url) ? "1" : "0") << '\n';
    }
    return 0;
}
