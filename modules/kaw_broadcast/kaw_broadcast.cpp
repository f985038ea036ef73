#include "kaw_broadcast.h"

#include "StateMirror.cpp"
#include "StateWriter.cpp"
#include "Broadcast.cpp"
