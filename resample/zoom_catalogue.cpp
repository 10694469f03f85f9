// The zoom filters of every format, compiled once for all users.
#include "resample/zoom_filter.h"

#define DV_DEFINE_ZOOM_FILTERS(K) template class ZoomFilter<HostArray<K>, GrayCopyArray<K>>;
DV_FOR_EACH_FORMAT(DV_DEFINE_ZOOM_FILTERS)
#define DV_DEFINE_MASK_ZOOM(K) template class ZoomFilter<MaskArray, WorkArray<K>>;
DV_FOR_EACH_WORK_LAYOUT(DV_DEFINE_MASK_ZOOM)

template class ZoomFilter<GrayArrayF32, GrayArrayF32>;
template class ZoomFilter<GrayArrayU16, GrayArrayU16>;
template class ZoomFilter<GrayArrayU8, GrayArrayU8>;
