#include "kaw_broadcast.h"

#include "Broadcast.cpp"
