/*
 BEGIN_JUCE_MODULE_DECLARATION

  ID:               kaw_broadcast
  vendor:           kestrow
  version:          2.7.1
  name:             Discovery broadcast
  description:      Discovery broadcast
  license:          Proprietary
  dependencies:     juce_core juce_events juce_data_structures

 END_JUCE_MODULE_DECLARATION
*/

#pragma once
#define KAW_KAW_BROADCAST_H_INCLUDED

#include "StateMirror.h"
#include "StateWriter.h"
#include "Broadcast.h"
