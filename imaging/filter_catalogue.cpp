// The copy, clear and fill filters of every format, compiled once for all users.
#include "imaging/clear_fill_filters.h"
#include "imaging/copy_image_filter.h"

#define DV_DEFINE_COPY_FILTERS(K)                             \
  template class CopyImageFilter<HostArray<K>, HostArray<K>>; \
  template class CopyImageFilter<WorkArray<K>, HostArray<K>>; \
  template class CopyImageFilter<HostArray<K>, GrayCopyArray<K>>;
DV_FOR_EACH_FORMAT(DV_DEFINE_COPY_FILTERS)

#define DV_DEFINE_CLEAR_FILTER(K) template class ClearImageFilter<WorkArray<K>>;
DV_FOR_EACH_WORK_LAYOUT(DV_DEFINE_CLEAR_FILTER)

template class FillImageFilter<WorkArray<0>>;
template class FillImageFilter<WorkArray<1>>;
template class FillImageFilter<WorkArray<2>>;
