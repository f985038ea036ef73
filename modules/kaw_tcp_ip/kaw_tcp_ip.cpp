#include "kaw_tcp_ip.h"

#include "TcpIp.cpp"
