#include "AdsPages.h"

namespace kv::adserver {

void AddAdvertiserPages(httplib::Server &, AdsPageServices &) {}

} // namespace kv::adserver
