// Base of the immutable strings that store UTF-16 units.
#pragma once

#include "kadrel/data/IZKString.h"
#include "kadrel/impl/UTF16Units.h"

namespace kadrel::data {

class UTF16Base : public impl::UTF16Units<IZKString> {};

}  // namespace kadrel::data
