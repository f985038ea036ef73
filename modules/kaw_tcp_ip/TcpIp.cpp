#include "TcpIp.h"
