// The typed failure every domain operation throws; the HTTP layer maps each kind to one status.
#pragma once
#include <stdexcept>
#include <string>

namespace ossel::frame {

// What a failure means to whoever asked: the HTTP layer answers each kind with one status.
enum class fault_kind {
  BAD_INPUT,  // the request asks for something impossible (400)
  NOT_FOUND,  // what it names does not exist (404)
  FAILED,     // the operation was tried and failed; its text says why (500 with the text)
  UNHANDLED,  // a failure no caller answers for: 500 with the plain-text body, logged
};

// A failed operation: its kind and the text the caller shows as it is.
struct domain_error : std::runtime_error {
  fault_kind fault;
  domain_error(fault_kind k, const std::string &text) : std::runtime_error(text), fault(k) {}
};

}  // namespace ossel::frame
