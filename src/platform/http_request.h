// One request's libcurl handles, owned, and every option set on them: the
// URL, https only, the trust store, the proxy, the timeouts' backstop, the
// header fields and the callbacks into its Transfer.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "base/error.h"
#include "platform/http_client.h"
#include "platform/http_transfer.h"

namespace zv::http {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct FieldListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using FieldList = std::unique_ptr<curl_slist, FieldListDeleter>;

class Request {
 public:
  // Sets every option on `easy` (a new handle, or one an earlier request
  // gave back, with its options reset and its connection kept), each
  // checked: a refused option fails the request before anything is sent,
  // never quietly drops a rule.
  static Result<std::unique_ptr<Request>> make(EasyHandle easy, CURLSH* share,
                                               const Options& options, const std::string& url,
                                               const GetRequest* get);

  // Runs the request to its end; the final response, or why it failed.
  Result<Response> perform();

  // The handle, its options reset to libcurl's defaults, so that no pointer
  // into this request outlives it; its live connection stays with it, for
  // the next request to the same server.
  EasyHandle giveBackHandle() &&;

 private:
  Request(EasyHandle easy, const Options& options, const GetRequest* get);
  Result<> setOptions(CURLSH* share, const std::string& url);

  EasyHandle easy_;
  FieldList fields_;
  Transfer transfer_;
  char errorText_[CURL_ERROR_SIZE] = "";
  std::string proxy_;
  std::string noProxy_;
};

// Whether the library in use keeps the system's store as a folder of
// certificates, which an extra authority file can join.
bool hasSystemCertificateFolder();

}  // namespace zv::http
