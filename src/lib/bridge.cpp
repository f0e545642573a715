#include "orvane/bridge.hpp"

#include "orvane/trust.hpp"

namespace orvane {

std::string push_to_talk_call(bool pressed) {
    return std::string("window.__orvaneDesktop?.setPushToTalk(") + (pressed ? "true" : "false") + ")";
}

std::string bridge_script(std::string_view version) {
    std::string domains;
    for (std::string_view domain : kOwnDomains) {
        if (!domains.empty()) domains += ',';
        domains.append("'").append(domain).append("'");
    }
    // The version is the build's semantic version: digits, dots and identifier characters only,
    // so it needs no escaping inside the quotes.
    return std::string("(function () { var h = window.location.hostname; var ours = [") + domains +
           "].some(function (s) { return h === s || h.endsWith('.' + s); }); if (!ours) return; "
           "window.__ORVANE_DESKTOP__ = true; window.__ORVANE_DESKTOP_VERSION__ = '" +
           std::string(version) + "'; })()";
}

}  // namespace orvane
