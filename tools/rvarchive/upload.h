// rvarchive upload: reports sent to a server's API over HTTP or HTTPS, in as many requests as
// its limits need.
#pragma once

#include <string>
#include <vector>

#include "archive.h"

namespace rvarchive {

struct UploadOptions {
  std::string url;     // http://HOST[:PORT][/PREFIX][/] or https://...
  std::string token;
  std::string caFile;  // PEM certificates an https server's is checked against; empty: the system's
  Fields fields;
  std::vector<std::string> files;
  int retries = 3;  // after a 503, each after the server's Retry-After
};

// Prints a line for each stored result, and what a server refused with its status; the exit
// status: 0 when every report is stored, else 2.
int Upload(const UploadOptions& options);

}  // namespace rvarchive
