// The uniform blur's effect object of every format.
#include "defocus/out_of_focus_effect.h"

#define DV_DEFINE_OUT_OF_FOCUS_EFFECT(K) \
  template class OutOfFocusEffect<HostArray<K>, HostArray<K>, MaskArray>;
DV_FOR_EACH_FORMAT(DV_DEFINE_OUT_OF_FOCUS_EFFECT)
