#include "DeviceFinder.h"
