#include "kaw_broadcast.h"

#include "StateMirror.cpp"
#include "Broadcast.cpp"
