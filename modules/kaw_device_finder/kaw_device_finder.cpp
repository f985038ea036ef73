#include "kaw_device_finder.h"

#include "DeviceFinder.cpp"
