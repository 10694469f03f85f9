// The clear and fill filters of every work layout, compiled once for all users.
#include "imaging/clear_fill_filters.h"

#define DV_DEFINE_CLEAR_FILTER(K) template class ClearImageFilter<WorkArray<K>>;
DV_FOR_EACH_WORK_LAYOUT(DV_DEFINE_CLEAR_FILTER)

template class FillImageFilter<WorkArray<PixelFormat::kGrayAlphaF32>>;
template class FillImageFilter<WorkArray<PixelFormat::kTwoChannelAlphaF32>>;
template class FillImageFilter<WorkArray<PixelFormat::kRGBAlphaF32>>;
