#include "ipc/bootstrap_script.hpp"

namespace platform::ipc {

std::string bootstrap_script(std::string_view run_key, std::string_view post) {
    // Everything the call path uses is captured here, before page scripts run, so a page that
    // replaces JSON, Promise or the transport later cannot read the key off a call. The key
    // is hex digits only, so it needs no escaping inside the quotes.
    std::string script = R"JS((function () {
  'use strict';
  var key = ')JS";
    script.append(run_key);
    script.append(R"JS(';
  var post = )JS");
    script.append(post);
    script.append(R"JS(;
  var stringify = JSON.stringify, parse = JSON.parse, P = Promise;
  function text(error) {
    return error && typeof error.message === 'string' ? error.message : String(error);
  }
  function invoke(command, args) {
    return new P(function (resolve, reject) {
      var message, reply;
      try {
        // The key (hex digits) is spliced in as text: handed to stringify, it would pass
        // through hooks a page can install (toJSON on a prototype) and could be read there.
        message = '{"cmd":' + stringify(String(command)) + ',"key":"' + key + '","origin":' +
                  stringify(String(location.origin)) + ',"args":' + stringify(args === undefined ? {} : args) + '}';
      } catch (e) {
        reject('the arguments cannot be sent as JSON: ' + text(e));
        return;
      }
      try {
        reply = post(message);
      } catch (e) {
        reject(text(e));
        return;
      }
      P.resolve(reply).then(function (value) {
        if (typeof value === 'string') resolve(parse(value));
      }, function (e) { reject(text(e)); });
    });
  }
  window.)JS");
    script.append(kInvokeObject);
    script.append(R"JS( = Object.freeze({ invoke: invoke });
})();
)JS");
    return script;
}

}  // namespace platform::ipc
