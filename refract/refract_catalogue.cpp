// The refraction filters of every work layout.
#include "refract/info_buffer_filter.h"
#include "refract/refract_filter.h"

#define DV_DEFINE_REFRACTION_FILTERS(K)                          \
  template class FillInfoBufferFilter<WorkArray<K>, InfoBuffer>; \
  template class RefractFilter<WorkArray<K>, WorkArray<K>, InfoBuffer>;
DV_FOR_EACH_WORK_LAYOUT(DV_DEFINE_REFRACTION_FILTERS)
