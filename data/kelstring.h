// String objects live beside atom arrays (data/atomarray.h).
#pragma once
#include "data/atomarray.h"
