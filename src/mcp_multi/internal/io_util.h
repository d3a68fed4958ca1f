// The one translator from Boost error codes to our texts.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>

#include "core/sys_error.h"

namespace mcp_multi::internal {

inline std::string io_error_text(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return core::system_error_text(ec.value());
  return ec.message();
}

}  // namespace mcp_multi::internal
