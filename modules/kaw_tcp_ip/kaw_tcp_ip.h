/*
 BEGIN_JUCE_MODULE_DECLARATION

  ID:               kaw_tcp_ip
  vendor:           kestrow
  version:          2.7.1
  name:             Unit HTTP client and reachability probe
  description:      Unit HTTP client and reachability probe
  license:          Proprietary
  dependencies:     juce_core juce_events juce_data_structures

 END_JUCE_MODULE_DECLARATION
*/

#pragma once
#define KAW_KAW_TCP_IP_H_INCLUDED

#include "TcpIp.h"
