// What the server and the upload client share of Boost.Asio and Boost.Beast: the names, and
// coroutine steps whose failure is a value to look at rather than an exception.
#pragma once

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace rvarchive {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

// co_await step(..., NoThrow(code)): the step's error in `code`.
inline auto NoThrow(beast::error_code& code) {
  return net::redirect_error(net::use_awaitable, code);
}

}  // namespace rvarchive
