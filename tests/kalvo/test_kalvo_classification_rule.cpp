// Classification rules on plain buffers: the per-pixel rule, the colour
// table, class names, block layout, the majority filter and its window, and
// the name tails of the classified series.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kalvo/kalvo_classification_rule.h"

using namespace NORV_KALVO;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One pixel classified through the line rule.
struct PixelResult {
  float cls;
  float rmse;
  float criterion;
};

PixelResult classifyOne(const KalvoClassificationSettings& s, float theNull, float l1, const std::vector<float>& rmse,
                        const std::vector<float>& criterion, int theModels = -1) {
  if (theModels < 0) theModels = static_cast<int>(rmse.size());
  ClassificationLineInput in;
  in.l1 = &l1;
  for (const float& v : rmse) in.rmse.push_back(&v);
  for (const float& v : criterion) in.criterion.push_back(&v);
  PixelResult r{-7.0f, -7.0f, -7.0f};
  ClassificationLineOutput out{&r.cls, &r.rmse, &r.criterion};
  classifyLinePixels(s, theNull, classificationClassNull(theNull, theModels), in, out, 1);
  return r;
}

KalvoClassificationSettings settings(double l1, double rmse) {
  KalvoClassificationSettings s;
  s.L1_threshold = l1;
  s.rmse_threshold = rmse;
  return s;
}

bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

TEST(ClassificationNullTest, ClassNullIsNaNWhenTheInputNullIsAClassValue) {
  EXPECT_TRUE(std::isnan(classificationClassNull(0.0f, 3)));
  EXPECT_TRUE(std::isnan(classificationClassNull(1.0f, 3)));
  EXPECT_TRUE(std::isnan(classificationClassNull(4.0f, 3)));  // class of model 2
  EXPECT_EQ(classificationClassNull(5.0f, 3), 5.0f);          // above every class
  EXPECT_EQ(classificationClassNull(-9999.0f, 3), -9999.0f);
  EXPECT_EQ(classificationClassNull(0.5f, 3), 0.5f);
  EXPECT_TRUE(std::isnan(classificationClassNull(kNaN, 3)));
}

TEST(ClassifyLineTest, ThresholdsAndTies) {
  const float N = -9999.0f;
  struct Case {
    const char* what;
    float l1;
    std::vector<float> rmse;
    std::vector<float> criterion;
    PixelResult expected;
  };
  // L1 threshold 2, RMSE threshold 1.5.
  const std::vector<Case> cases = {
      {"L1 below the threshold", 1.999f, {0.5f}, {10.0f}, {0.0f, N, N}},
      {"L1 equal to the threshold is not class 0", 2.0f, {0.5f}, {10.0f}, {2.0f, 0.5f, 10.0f}},
      {"null L1", N, {0.5f}, {10.0f}, {N, N, N}},
      {"NaN L1 is not below the threshold", kNaN, {0.5f}, {10.0f}, {2.0f, 0.5f, 10.0f}},
      {"lowest criterion wins", 3.0f, {0.5f, 0.7f, 0.9f}, {10.0f, -4.0f, 3.0f}, {3.0f, 0.7f, -4.0f}},
      {"tie keeps the earlier model", 3.0f, {0.5f, 0.7f}, {-4.0f, -4.0f}, {2.0f, 0.5f, -4.0f}},
      {"RMSE equal to the threshold keeps its class", 3.0f, {1.5f}, {1.0f}, {2.0f, 1.5f, 1.0f}},
      {"RMSE above the threshold", 3.0f, {1.5001f}, {1.0f}, {1.0f, N, N}},
      {"null RMSE of the chosen model", 3.0f, {N}, {1.0f}, {2.0f, N, 1.0f}},
      {"NaN criterion never wins", 3.0f, {0.5f, 0.7f}, {kNaN, 5.0f}, {3.0f, 0.7f, 5.0f}},
      {"no criterion below the largest float", 3.0f, {0.5f}, {INFINITY}, {N, N, N}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PixelResult r = classifyOne(settings(2.0, 1.5), N, c.l1, c.rmse, c.criterion);
    EXPECT_TRUE(same(r.cls, c.expected.cls)) << r.cls;
    EXPECT_TRUE(same(r.rmse, c.expected.rmse)) << r.rmse;
    EXPECT_TRUE(same(r.criterion, c.expected.criterion)) << r.criterion;
  }
}

// A failed fit (null criterion) must not wipe out the pixel: the failed model
// does not compete, whatever its place in the list.
TEST(ClassifyLineTest, NullCriterionIsSkipped) {
  for (const float N : {-9999.0f, kNaN}) {
    SCOPED_TRACE(N);
    // Failed model first: the later model still wins.
    PixelResult r = classifyOne(settings(1.0, 5.0), N, 3.0f, {N, 0.4f}, {N, 7.0f});
    EXPECT_EQ(r.cls, 3.0f);
    EXPECT_EQ(r.rmse, 0.4f);
    EXPECT_EQ(r.criterion, 7.0f);
    // Failed model after the winner: the winner stays.
    r = classifyOne(settings(1.0, 5.0), N, 3.0f, {0.4f, N}, {7.0f, N});
    EXPECT_EQ(r.cls, 2.0f);
    EXPECT_EQ(r.criterion, 7.0f);
    // Every model failed: no data.
    r = classifyOne(settings(1.0, 5.0), N, 3.0f, {N, N}, {N, N});
    EXPECT_TRUE(same(r.cls, N));
    EXPECT_TRUE(same(r.rmse, N));
    EXPECT_TRUE(same(r.criterion, N));
  }
}

// With a null value of 0 or 1 the class raster's null must not be a class.
TEST(ClassifyLineTest, ClassNullDiffersFromClassValues) {
  const PixelResult r = classifyOne(settings(1.0, 5.0), 0.0f, 0.0f, {0.4f}, {7.0f});
  EXPECT_TRUE(std::isnan(r.cls));  // null L1: no data, not "No Displacement"
  EXPECT_EQ(r.rmse, 0.0f);
  const PixelResult s = classifyOne(settings(1.0, 5.0), 0.0f, 0.5f, {0.4f}, {7.0f});
  EXPECT_EQ(s.cls, 0.0f);  // a real class 0 stays 0
}

TEST(ClassifyLineTest, WholeLine) {
  const int n = 1000;
  std::vector<float> l1(n), r0(n), r1(n), c0(n), c1(n), cls(n), rms(n), crit(n);
  for (int i = 0; i < n; ++i) {
    l1[i] = static_cast<float>(i % 4);
    r0[i] = 0.1f * static_cast<float>(i % 3);
    r1[i] = 0.2f;
    c0[i] = static_cast<float>(i % 5);
    c1[i] = 2.0f;
  }
  ClassificationLineInput in{l1.data(), {r0.data(), r1.data()}, {c0.data(), c1.data()}};
  classifyLinePixels(settings(1.0, 0.15), -9999.0f, -9999.0f, in, {cls.data(), rms.data(), crit.data()}, n);
  for (int i = 0; i < n; ++i) {
    float expected;
    if (l1[i] < 1.0f) {
      expected = 0.0f;
    } else {
      const bool first = c0[i] <= c1[i];
      const float chosenRmse = first ? r0[i] : r1[i];
      expected = chosenRmse > 0.15f ? 1.0f : (first ? 2.0f : 3.0f);
    }
    ASSERT_EQ(cls[i], expected) << "pixel " << i;
  }
}

TEST(ClassificationColourTest, PinnedColours) {
  using C = ClassColour;
  EXPECT_EQ(classificationColour(0, 4), (C{63, 63, 63}));
  EXPECT_EQ(classificationColour(1, 4), (C{127, 127, 127}));
  EXPECT_EQ(classificationColour(2, 4), (C{255, 76, 76}));
  EXPECT_EQ(classificationColour(3, 4), (C{219, 255, 76}));
  EXPECT_EQ(classificationColour(4, 4), (C{76, 255, 147}));
  EXPECT_EQ(classificationColour(5, 4), (C{76, 147, 255}));
  // One model: class 2 at hue 0; two models: class 3 at hue 120.
  EXPECT_EQ(classificationColour(2, 1), (C{255, 76, 76}));
  EXPECT_EQ(classificationColour(3, 2), (C{76, 255, 76}));
}

// Against an independent HSV-to-RGB conversion (saturation 0.7, value 1).
TEST(ClassificationColourTest, MatchesHsvConversion) {
  for (int m = 1; m <= 8; ++m) {
    for (int j = 2; j < m + 2; ++j) {
      const double hue = (j - 2) * 360.0 / (m + 1);
      const double s = 0.7, v = 1.0;
      const double chroma = v * s;
      const double x = chroma * (1 - std::fabs(std::fmod(hue / 60.0, 2.0) - 1));
      double r = 0, g = 0, b = 0;
      const int sector = static_cast<int>(hue / 60.0);
      switch (sector) {
        case 0: r = chroma, g = x; break;
        case 1: r = x, g = chroma; break;
        case 2: g = chroma, b = x; break;
        case 3: g = x, b = chroma; break;
        case 4: r = x, b = chroma; break;
        default: r = chroma, b = x; break;
      }
      const double m0 = v - chroma;
      const ClassColour c = classificationColour(j, m);
      SCOPED_TRACE(::testing::Message() << "models " << m << " class " << j);
      EXPECT_NEAR(c[0], (r + m0) * 255, 1.0);
      EXPECT_NEAR(c[1], (g + m0) * 255, 1.0);
      EXPECT_NEAR(c[2], (b + m0) * 255, 1.0);
    }
  }
}

TEST(ClassificationNamesTest, NamesFromMetaFiles) {
  const std::vector<std::string> names =
      classificationClassNames({"/out/run_Linear/Linear_meta", "/out/run_rain_series/rain_series_META"});
  EXPECT_EQ(names, (std::vector<std::string>{"No Displacement", "Unclassified", "Linear", "rain_series"}));
}

TEST(ClassificationBlocksTest, Layout) {
  struct Case {
    int lines, pixels;
    long long rasters;
    unsigned long long budget;
    int blocks, linesPerBlock;
  };
  const std::vector<Case> cases = {
      {100, 50, 14, 40000, 1, 100},  // q = 40000
      {100, 50, 14, 10000, 4, 25},
      {100, 50, 14, 39999, 2, 50},   // just over one block
      {10, 1, 1, 1, 5, 2},           // q = 40/7 = 5 blocks of 2 lines
      {1, 1, 1, 1000, 1, 1},         // q rounds to 0: still one block
      {10, 100, 10, 1, 10, 1},       // more blocks than lines: one a line
      {10, 100, 10, 0, 10, 1},       // no budget: one line a block
      {7, 4, 12, 80, 3, 3},          // q = 192: blocks of 3, 3 and 1 lines
      {101, 50, 14, 10000, 5, 21},   // q = 40400: four blocks of 21 lines, then 17
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lines << "x" << c.pixels << " T=" << c.rasters << " B=" << c.budget);
    const BlockLayout b = computeBlockLayout(c.lines, c.rasters, c.pixels, c.budget, kClassificationStackDivisor);
    EXPECT_EQ(b.mNrOfBlocks, c.blocks);
    EXPECT_EQ(b.mLinesPerBlock, c.linesPerBlock);
    EXPECT_GE(static_cast<long long>(b.mNrOfBlocks) * b.mLinesPerBlock, c.lines);
    // The blocks hold every line once, in order, and none is empty.
    int aNext = 0;
    for (int k = 0; k < b.mNrOfBlocks; ++k) {
      const BlockLines aLines = blockLines(k, b.mLinesPerBlock, c.lines);
      EXPECT_EQ(aLines.mFirst, aNext) << "block " << k;
      EXPECT_GT(aLines.mCount, 0) << "block " << k;
      aNext += aLines.mCount;
    }
    EXPECT_EQ(aNext, c.lines);
  }
}

TEST(MajorityWindowTest, Offsets) {
  struct Case {
    int size, first, last;
  };
  for (const Case& c : std::vector<Case>{{1, 0, 0}, {2, -1, 0}, {3, -1, 1}, {4, -2, 1}, {5, -2, 2}}) {
    const MajorityWindow w = majorityWindow(c.size);
    EXPECT_EQ(w.first, c.first) << c.size;
    EXPECT_EQ(w.last, c.last) << c.size;
  }
  for (int size : {0, -1, -999999}) {
    const MajorityWindow w = majorityWindow(size);
    EXPECT_GT(w.first, w.last) << size;
  }
}

namespace {
// A small image as rows of floats, with row pointers for the filter.
struct Image {
  int lines, pixels;
  std::vector<float> data;
  std::vector<float*> rows;
  Image(int l, int p, std::vector<float> d) : lines(l), pixels(p), data(std::move(d)) {
    data.resize(static_cast<std::size_t>(l * p));
    for (int i = 0; i < l; ++i) rows.push_back(data.data() + static_cast<std::ptrdiff_t>(i) * p);
  }
  float at(int i, int j) const { return data[static_cast<std::size_t>(i * pixels + j)]; }
};

Image filter(const Image& in, int window, int models, float classNull) {
  Image out(in.lines, in.pixels, {});
  std::vector<const float*> inRows(in.rows.begin(), in.rows.end());
  majorityFilterImage(inRows.data(), out.rows.data(), in.lines, in.pixels, window, models, classNull);
  return out;
}

// Reference: the mode of the window by brute force over every offset pair.
float referenceMode(const Image& in, int i, int j, int window, int models, float classNull) {
  if (std::isnan(in.at(i, j)) || in.at(i, j) == classNull) return classNull;
  std::vector<int> counts(static_cast<std::size_t>(models + 2), 0);
  for (int dr = -window; dr <= window; ++dr) {
    for (int dc = -window; dc <= window; ++dc) {
      // Window of size a: offsets d with -(a/2) <= d and 2d < a.
      if (window < 1 || dr < -(window / 2) || 2 * dr >= window || dc < -(window / 2) || 2 * dc >= window) continue;
      const int r = i + dr, c = j + dc;
      if (r < 0 || c < 0 || r >= in.lines || c >= in.pixels) continue;
      const float v = in.at(r, c);
      if (std::isnan(v) || v == classNull) continue;
      ++counts[static_cast<std::size_t>(v)];
    }
  }
  int mode = 0;
  for (int k = 1; k < models + 2; ++k)
    if (counts[static_cast<std::size_t>(k)] > counts[static_cast<std::size_t>(mode)]) mode = k;
  return static_cast<float>(mode);
}
}  // namespace

TEST(MajorityFilterTest, TieOfFourAgainstFourTakesTheLowerClass) {
  // Class 2 in the middle, four of class 4 and four of class 3 around it.
  const Image in(3, 3, {4, 3, 4, 3, 2, 3, 4, 3, 4});
  const Image out = filter(in, 3, 3, -9999.0f);
  EXPECT_EQ(out.at(1, 1), 3.0f);
}

TEST(MajorityFilterTest, WindowFourCoversMinusTwoToOne) {
  // A 7 x 7 null image whose centre (3, 3) is class 2; one whole row (or
  // column) at offset d from the centre is class 3. The centre turns 3 only
  // when that row lies in the window, that is for d in -2 .. 1.
  const float N = -9999.0f;
  for (int d = -3; d <= 3; ++d) {
    if (d == 0) continue;
    for (bool rows : {true, false}) {
      std::vector<float> data(49, N);
      data[3 * 7 + 3] = 2.0f;
      for (int k = 0; k < 7; ++k) {
        const int r = rows ? 3 + d : k;
        const int c = rows ? k : 3 + d;
        data[static_cast<std::size_t>(r * 7 + c)] = 3.0f;
      }
      const Image out = filter(Image(7, 7, data), 4, 2, N);
      EXPECT_EQ(out.at(3, 3), (d >= -2 && d <= 1) ? 3.0f : 2.0f) << (rows ? "row " : "column ") << d;
    }
  }
}

TEST(MajorityFilterTest, WindowOneChangesNothing) {
  const float N = -9999.0f;
  const Image in(3, 4, {0, 1, 2, 3, N, 2, 2, 3, 1, 1, 0, N});
  const Image out = filter(in, 1, 2, N);
  EXPECT_EQ(out.data, in.data);
}

TEST(MajorityFilterTest, CornerCountsOnlyCellsInside) {
  // Window 3 at the corner (0, 0) sees the 4 cells inside the image: its
  // own class 2 and three of class 3.
  const Image in(3, 3, {2, 3, 2, 3, 3, 2, 2, 2, 2});
  const Image out = filter(in, 3, 2, -9999.0f);
  EXPECT_EQ(out.at(0, 0), 3.0f);
  // Bottom-right corner: cells (1,1)=3, (1,2)=2, (2,1)=2, (2,2)=2.
  EXPECT_EQ(out.at(2, 2), 2.0f);
}

TEST(MajorityFilterTest, NullCellsAreNotCountedAndNullPixelsStayNull) {
  for (const float N : {-9999.0f, kNaN}) {
    SCOPED_TRACE(N);
    const Image in(3, 3, {N, N, N, N, N, 2, N, 3, 3});
    const Image out = filter(in, 3, 2, N);
    EXPECT_TRUE(same(out.at(0, 0), N));
    EXPECT_TRUE(same(out.at(1, 1), N));  // null even with classified neighbours
    EXPECT_EQ(out.at(2, 2), 3.0f);       // counts 2 once, 3 twice
    EXPECT_EQ(out.at(1, 2), 3.0f);
  }
}

TEST(MajorityFilterTest, EmptyWindowGivesClassZero) {
  const float N = -9999.0f;
  const Image in(2, 2, {2, 3, N, 1});
  for (int window : {0, -999999}) {
    const Image out = filter(in, window, 2, N);
    EXPECT_EQ(out.data, (std::vector<float>{0, 0, N, 0})) << window;
  }
}

TEST(MajorityFilterTest, WindowWiderThanTheImageIsTheImage) {
  const Image in(3, 4, {2, 3, 3, 2, 3, 2, 3, 2, 3, 3, 2, 3});  // 7 of class 3, 5 of class 2
  const Image out = filter(in, 2000000000, 2, -9999.0f);
  const Image whole = filter(in, 9, 2, -9999.0f);
  EXPECT_EQ(out.data, whole.data);
  for (float v : out.data) EXPECT_EQ(v, 3.0f);
}

TEST(MajorityFilterTest, ValuesOutsideTheClassesAreNotCounted) {
  // 7 and -3 are no class of two models; 2.5 counts as class 2.
  const Image in(2, 2, {7, -3, 2.5f, 3});
  const Image out = filter(in, 3, 2, kNaN);
  EXPECT_EQ(out.at(0, 0), 2.0f);  // 2 and 3 once each: the lower
}

TEST(MajorityFilterTest, AgreesWithBruteForceOnRandomImages) {
  unsigned state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  for (int window : {2, 3, 4, 5, 7}) {
    std::vector<float> d(7 * 9);
    for (float& v : d) {
      const unsigned k = next() % 6;
      v = k == 5 ? -9999.0f : static_cast<float>(k);
    }
    const Image in(7, 9, d);
    const Image out = filter(in, window, 3, -9999.0f);
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 9; ++j)
        ASSERT_EQ(out.at(i, j), referenceMode(in, i, j, window, 3, -9999.0f)) << window << " " << i << "," << j;
  }
}

TEST(ClassifiedSeriesTailTest, TailIsTheNameLessTheModelPrefix) {
  struct Case {
    const char* series;
    const char* meta;
    const char* tail;
  };
  const std::vector<Case> cases = {
      {"/o/r_Linear/Linear_20200101_disp_geo", "/o/r_Linear/Linear_meta", "20200101_disp_geo"},
      {"/o/r_Quadratic/Quadratic_20200101_disp_geo", "/o/r_Quadratic/Quadratic_meta", "20200101_disp_geo"},
      {"/o/r_rain/rain_x.y_disp_geo", "/o/r_rain/rain_META", "x.y_disp_geo"},
      {"/o/other/Foo_20200101", "/o/r_Linear/Linear_meta", "Foo_20200101"},  // no prefix: the name
      {"/o/r_Linear/Linear_", "/o/r_Linear/Linear_meta", "Linear_"},          // nothing left: the name
      {"Linear_a", "Linear_meta", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(classifiedSeriesTail(c.series, c.meta), c.tail) << c.series;
}
