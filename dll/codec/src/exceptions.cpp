/*
 * Formats the what() text once, in the constructor, and leaves its storage to std::domain_error.
 */
#include "exceptions.h"

#include <boost/format.hpp>

namespace ksvcodec {

Exception::Exception(const char* file, unsigned line, const std::string& message)
    : std::domain_error((boost::format("%s(%u):ksvcodec exception:%s") % file % line % message).str()) {}

}  // namespace ksvcodec
