#include "Broadcast.h"
