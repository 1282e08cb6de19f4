// The one failure type every domain operation throws; only the HTTP layer maps its kind to a status.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace ossel::frame {

// What a failure means to whoever asked. Each kind is answered with one status by the HTTP
// layer; the kinds marked "plain 500" are failures no route answers for when they reach it.
enum class fault_kind {
  BAD_INPUT,     // the request asks for something impossible (400)
  BAD_PATH,      // a path no operation may act on: outside the vault, a control character… (400)
  IS_A_FOLDER,   // a folder named where a note is wanted, found before touching it (400)
  NOT_TEXT,      // a note whose bytes are not valid UTF-8: writes from its text are refused (400)
  NOT_FOUND,     // what the request names does not exist (404)
  FAILED,        // the operation was tried and failed; its text says why (500 with the text)
  MISSING,       // the system found no file where one was read or changed (plain 500)
  FOLDER,        // the system call met a folder where it wanted a file (plain 500)
  SYSTEM,        // any other failure of the system or of stored data (plain 500)
  BAD_ARGUMENT,  // an argument a tool refuses with its own text (plain 500 over HTTP)
};

// A failed operation: its kind and the text the caller shows as it is.
struct domain_error : std::runtime_error {
  fault_kind fault;
  domain_error(fault_kind k, const std::string &text) : std::runtime_error(text), fault(k) {}
};

// The same failure, of the same kind, with `prefix` before its text: for an operation that
// names itself in the failures of the steps it is made of.
inline domain_error prefixed(std::string_view prefix, const domain_error &e) {
  return domain_error(e.fault, std::string(prefix) + e.what());
}

}  // namespace ossel::frame
