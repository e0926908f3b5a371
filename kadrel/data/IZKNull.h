// The null value of object trees (kadrel::data::Nil): one immortal object.
#pragma once

#include "kadrel/base/IZKType.h"

namespace kadrel::data {

class IZKNull : public IZKType {};

}  // namespace kadrel::data
