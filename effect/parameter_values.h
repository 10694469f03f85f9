// The numbers of the plug-in's parameters: the value each starts at, the value the Defaults button
// sets, and for numbers the range with the ends that validation clamps. The plug-in object builds
// its parameters from these (with their names, scripting keys and controls, in its parameter
// table); Render's inputs start at the same values and are clamped at the same ends; the settings
// blocks start at them where a field holds a parameter unchanged. Plain constants, so that every
// layer from the effects' settings up can read them.
#pragma once

// A Float or Int parameter. Validation raises a value below `min` only when `clampMin` is set and
// lowers one above `max` only when `clampMax` is set; the other bound is the slider's end.
template <class T>
struct NumberValues {
  T initial;
  T defaults;
  T min;
  T max;
  bool clampMin;
  bool clampMax;
};

// A List parameter: 1-based entry numbers; validation always clamps to 1..number of entries.
struct ListValues {
  int initial;
  int defaults;
};

struct BoolValues {
  bool initial;
  bool defaults;
};

// The RGB parameter: each component 0..1, always clamped.
struct ColourValues {
  double initial[3];
  double defaults[3];
};

namespace parameter_values {

inline constexpr ListValues kShow{1, 1};  // 1 Blur
// Radius: the slider's end is 50; its change callback lowers a value above kRadiusLimit to it.
inline constexpr NumberValues<double> kRadius{5.0, 5.0, 0.0, 50.0, true, false};
inline constexpr double kRadiusLimit = 1000.0;
inline constexpr NumberValues<double> kHighlightPreservative{5.0, 5.0, 0.0, 20.0, true, false};
inline constexpr NumberValues<double> kHighlightAdditive{0.0, 0.0, 0.0, 20.0, true, false};
inline constexpr NumberValues<double> kFocalPoint{255.0, 255.0, 0.0, 255.0, false, false};
inline constexpr BoolValues kDepthInvert{false, false};
inline constexpr BoolValues kGammaCorrection{true, true};
inline constexpr NumberValues<double> kDepthCurve{1.0, 1.0, 0.0, 3.0, true, false};
inline constexpr ListValues kSelectionIs{1, 1};  // 1 Depth Map
// The Use selection as entries: the selection as depth map, or as the iris of the uniform blur.
inline constexpr int kSelectionIsDepthMap = 1;
inline constexpr int kSelectionIsIris = 2;
inline constexpr ListValues kOutside{2, 2};  // 2 Mirror
inline constexpr ColourValues kColorOutside{{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}};
inline constexpr NumberValues<int> kIrisFacets{5, 5, 3, 15, true, false};
// Degrees. The angle control uses neither bound; these are the class's own, never clamped.
inline constexpr NumberValues<double> kIrisAngle{0.0, 0.0, 0.0, 1.0, false, false};
inline constexpr NumberValues<double> kIrisRoundFacets{1.0, 1.0, 0.0, 1.0, true, true};
inline constexpr NumberValues<double> kIrisBorder{0.2, 0.2, 0.0, 1.0, true, true};
inline constexpr NumberValues<double> kIrisBorderBrightness{0.0, 0.0, -1.0, 1.0, true, true};
inline constexpr NumberValues<double> kIrisAspect{0.0, 0.0, -0.75, 0.75, true, true};
inline constexpr NumberValues<double> kIrisSoftness{0.0, 0.0, 0.0, 200.0, true, false};
inline constexpr NumberValues<double> kHighlightSelectionLow{200.0, 200.0, 0.0, 255.0, true, true};
inline constexpr NumberValues<double> kHighlightSelectionHigh{255.0, 255.0, 0.0, 255.0, true, true};
inline constexpr NumberValues<double> kHighlightSelectionSoften{0.0, 0.0, 0.0, 3.0, true, false};
// The Peak starts in the middle of the range (0), but Defaults puts it at the range's high end (1).
inline constexpr NumberValues<double> kHighlightSelectionClimax{0.0, 1.0, -1.0, 1.0, true, true};

// The two switches that page the dialog start on the aperture page; Defaults leaves them alone.
inline constexpr bool kShowBasicsInitial = true;
inline constexpr bool kShowAdvancedInitial = false;

}  // namespace parameter_values
