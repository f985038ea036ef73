/*
 BEGIN_JUCE_MODULE_DECLARATION

  ID:               kaw_device_finder
  vendor:           kestrow
  version:          2.7.1
  name:             Device finder
  description:      Device finder
  license:          Proprietary
  dependencies:     juce_core juce_events juce_data_structures kaw_tcp_ip kaw_broadcast

 END_JUCE_MODULE_DECLARATION
*/

#pragma once
#define KAW_KAW_DEVICE_FINDER_H_INCLUDED

#include "DeviceFinder.h"
