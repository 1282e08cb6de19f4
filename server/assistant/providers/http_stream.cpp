/*
 * Sends HTTP requests through libcurl easy handles in two modes: stream_request passes each piece
 * of a successful reply body to a byte sink as it arrives, and call collects the whole reply under
 * one overall timeout. Both create an easy handle and a transfer_state, and _prepare wires the
 * three callbacks to that state. They then run curl_easy_perform and read the outcome flags the
 * callbacks left behind. The callbacks never throw: they record a stop, abort, idle timeout or
 * sink exception and return a value that ends the transfer, and stream_request turns those records
 * into exceptions afterwards. Timeouts live in a mutex-guarded global that current_timeouts fills
 * from the model answer limit when unset.
 */
#include "server/assistant/providers/http_stream.h"

#include <curl/curl.h>

#include <exception>
#include <mutex>

#include "server/assistant/providers/dispatch.h"
#include "server/assistant/providers/service_errors.h"

namespace ossel::assistant::providers {

namespace {

using steady = std::chrono::steady_clock;

// Guards g_timeouts, which set_timeouts may replace while requests on other threads read it
// through current_timeouts.
std::mutex g_timeouts_mutex;
stream_timeouts g_timeouts;

constexpr std::size_t kErrorBodyLimit = 64 * 1024;

// Runs curl_global_init exactly once per process, before the first easy handle is made, whichever
// thread gets there first.
void _global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle with its header list; released on every path.
struct easy {
  CURL *h = nullptr;
  curl_slist *headers = nullptr;
  // Zeroed so that _curl_error can tell whether libcurl wrote a message: an empty first byte means
  // it did not.
  char errbuf[CURL_ERROR_SIZE] = {0};
  easy() {
    _global_init();
    h = curl_easy_init();
    if (!h) throw connection_error("cannot start an HTTP transfer");
  }
  ~easy() {
    if (headers) curl_slist_free_all(headers);
    if (h) curl_easy_cleanup(h);
  }
  easy(const easy &) = delete;
  easy &operator=(const easy &) = delete;
};

// Shared by the three callbacks of one transfer and read by the caller after curl_easy_perform
// returns; it must outlive the perform call because libcurl holds its address.
struct transfer_state {
  CURL *h = nullptr;
  const byte_sink *sink = nullptr;
  const std::atomic<bool> *abort = nullptr;
  std::chrono::milliseconds idle{0};
  steady::time_point last_data = steady::now();
  // Zero until the first body byte arrives, when _on_body asks libcurl for the response code.
  int status = 0;
  std::string reason;
  std::string body;  // error body (streams) or the whole body (calls)
  bool whole = false;
  bool stopped = false;
  bool timed_out = false;
  bool aborted = false;
  std::exception_ptr error;
};

size_t _on_header(char *data, size_t size, size_t n, void *user) {
  auto *st = static_cast<transfer_state *>(user);
  const std::string_view line(data, size * n);
  // Header bytes count as activity for the idle timeout, just as body bytes do.
  st->last_data = steady::now();
  // Each status line (an interim 100 included) starts a new set of headers; the last one counts.
  if (line.size() > 5 && line.substr(0, 5) == "HTTP/") {
    // For "HTTP/1.1 404 Not Found\r\n" sp1 is 8 and sp2 is 12, giving reason "Not Found"; "HTTP/2
    // 200\r\n" has no second space, so reason stays empty and status_text later supplies a
    // standard one.
    const auto sp1 = line.find(' ');
    if (sp1 != std::string_view::npos) {
      const auto sp2 = line.find(' ', sp1 + 1);
      st->reason.clear();
      if (sp2 != std::string_view::npos) {
        auto r = line.substr(sp2 + 1);
        while (!r.empty() && (r.back() == '\r' || r.back() == '\n' || r.back() == ' ')) r.remove_suffix(1);
        st->reason = std::string(r);
      }
    }
  }
  return size * n;
}

size_t _on_body(char *data, size_t size, size_t n, void *user) {
  auto *st = static_cast<transfer_state *>(user);
  const size_t len = size * n;
  st->last_data = steady::now();
  if (st->status == 0) {
    long code = 0;
    curl_easy_getinfo(st->h, CURLINFO_RESPONSE_CODE, &code);
    st->status = static_cast<int>(code);
  }
  // Error replies of a stream never reach the sink. The kept body is capped: with 65,000 bytes
  // kept and a 1,000-byte piece, only 536 more are appended to reach 65,536; later pieces are
  // dropped but still acknowledged, so the transfer runs to its end.
  if (st->whole || st->status >= 400) {
    if (st->whole || st->body.size() < kErrorBodyLimit)
      st->body.append(data, st->whole ? len : std::min(len, kErrorBodyLimit - st->body.size()));
    return len;
  }
  // Exceptions must not cross libcurl's C frames: keep it and stop the transfer.
  try {
    if (!(*st->sink)(std::string_view(data, len))) {
      st->stopped = true;
      // Returning fewer bytes than received makes libcurl end the transfer with a write error;
      // stopped tells stream_request this was a normal end.
      return 0;
    }
  } catch (...) {
    st->error = std::current_exception();
    return 0;
  }
  return len;
}

// Called about once a second while idle and on every piece of data.
int _on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto *st = static_cast<transfer_state *>(user);
  // Returning non-zero aborts the transfer, and the flags tell stream_request which exception to
  // raise. Because this runs about once a second while idle, an idle timeout can fire up to
  // roughly a second late.
  if (st->abort && st->abort->load()) {
    st->aborted = true;
    return 1;
  }
  if (st->idle.count() > 0 && steady::now() - st->last_data > st->idle) {
    st->timed_out = true;
    return 1;
  }
  return 0;
}

void _prepare(easy &e, const http_request &req, transfer_state &st, std::chrono::milliseconds connect) {
  st.h = e.h;
  curl_easy_setopt(e.h, CURLOPT_URL, req.url.c_str());
  // Keeps libcurl from using signals for its timeouts, which matters when transfers run on several
  // threads.
  curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e.h, CURLOPT_ERRORBUFFER, e.errbuf);
  curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  // The loopback address (the local model server, tests) never goes through a proxy.
  curl_easy_setopt(e.h, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(e.h, CURLOPT_HEADERFUNCTION, _on_header);
  curl_easy_setopt(e.h, CURLOPT_HEADERDATA, &st);
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, _on_body);
  curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &st);
  curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, _on_progress);
  curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &st);
  // curl_slist_append copies each header string; the list itself belongs to e and is freed in its
  // destructor.
  for (const auto &h : req.headers) e.headers = curl_slist_append(e.headers, h.c_str());
  // No "100-continue" round trip before large bodies.
  e.headers = curl_slist_append(e.headers, "Expect:");
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
  if (req.method == "GET") {
    curl_easy_setopt(e.h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e.h, CURLOPT_POST, 1L);
    // libcurl reads the body in place rather than copying it, so req must stay alive until
    // curl_easy_perform returns.
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
}

std::string _curl_error(const easy &e, CURLcode rc) {
  if (e.errbuf[0]) return e.errbuf;
  return curl_easy_strerror(rc);
}

std::string _seconds(std::chrono::milliseconds ms) {
  // 90000 ms gives "90 s"; 1500 ms gives "1500 ms".
  if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
  return std::to_string(ms.count()) + " ms";
}

int _final_status(const easy &e, const transfer_state &st) {
  long code = 0;
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &code);
  // Falls back to the status captured in _on_body when libcurl reports 0.
  return code ? static_cast<int>(code) : st.status;
}

}  // namespace

stream_timeouts current_timeouts() {
  stream_timeouts t;
  {
    std::lock_guard<std::mutex> g(g_timeouts_mutex);
    t = g_timeouts;
  }
  // With the default 90-second limit, an unset or non-positive field becomes 90000 ms. The limit
  // is read again on each call.
  const std::chrono::milliseconds limit = std::chrono::seconds(model_answer_limit_s());
  if (t.connect.count() <= 0) t.connect = limit;
  if (t.idle.count() <= 0) t.idle = limit;
  return t;
}

void set_timeouts(const stream_timeouts &t) {
  std::lock_guard<std::mutex> g(g_timeouts_mutex);
  g_timeouts = t;
}

stream_result stream_request(const http_request &req, const byte_sink &sink, const std::atomic<bool> *abort) {
  const auto limits = current_timeouts();
  easy e;
  transfer_state st;
  st.sink = &sink;
  st.abort = abort;
  st.idle = limits.idle;
  _prepare(e, req, st, limits.connect);
  const CURLcode rc = curl_easy_perform(e.h);
  // A sink exception is rethrown first, then an abort, then an idle timeout; these come before the
  // rc check because each of them also leaves rc non-zero.
  if (st.error) std::rethrow_exception(st.error);
  if (st.aborted) throw chat_aborted("the chat was stopped");
  if (st.timed_out) throw model_timeout("The model did not answer in " + _seconds(limits.idle) + ".");
  stream_result out;
  out.status = _final_status(e, st);
  out.reason = st.reason;
  // A non-zero rc is ignored when the sink asked to stop, or when the reply already carried an
  // error status, which the caller reports from error_body.
  if (rc != CURLE_OK && !st.stopped && out.status < 400) throw connection_error(_curl_error(e, rc));
  if (out.status >= 400) out.error_body = std::move(st.body);
  return out;
}

http_reply call(const http_request &req, std::chrono::milliseconds timeout) {
  easy e;
  transfer_state st;
  st.whole = true;
  // The connect timeout never exceeds the overall timeout: with a 10 s call and a 90 s connect
  // limit, connecting may take at most 10 s.
  _prepare(e, req, st, std::min(timeout, current_timeouts().connect));
  curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  const CURLcode rc = curl_easy_perform(e.h);
  // Error statuses are not thrown here; the caller inspects the returned status.
  if (rc != CURLE_OK) throw connection_error(_curl_error(e, rc));
  return http_reply{_final_status(e, st), st.reason, std::move(st.body)};
}

std::string status_text(int status, const std::string &reason) {
  std::string r = reason;
  if (r.empty()) {
    switch (status) {
      case 400: r = "Bad Request"; break;
      case 401: r = "Unauthorized"; break;
      case 402: r = "Payment Required"; break;
      case 403: r = "Forbidden"; break;
      case 404: r = "Not Found"; break;
      case 408: r = "Request Timeout"; break;
      case 413: r = "Payload Too Large"; break;
      case 422: r = "Unprocessable Entity"; break;
      case 429: r = "Too Many Requests"; break;
      case 500: r = "Internal Server Error"; break;
      case 502: r = "Bad Gateway"; break;
      case 503: r = "Service Unavailable"; break;
      case 504: r = "Gateway Timeout"; break;
      default: break;
    }
  }
  // A status with no known reason gets no words: 418 with an empty reason gives "HTTP error 418".
  return "HTTP error " + std::to_string(status) + (r.empty() ? "" : " " + r);
}

}  // namespace ossel::assistant::providers
