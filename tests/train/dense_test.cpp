// The dense kernels give the same bits whatever the thread count, with the
// pool busy, and as a plain scalar transcription of their summation order;
// shapes, links and faults of linear and matmul.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/random.h"
#include "llm/parallel/dot.h"
#include "llm/parallel/pool.h"
#include "train/dense.h"
#include "train/elementwise.h"
#include "train/reduce.h"

namespace varno::train {
namespace {

Floats draw(RandomState& rng, int64_t n) {
  Floats v(static_cast<size_t>(n));
  for (float& x : v) x = float(gauss(rng));
  return v;
}

// One addition at a time, in the order the kernels promise.
void linearScalar(const float* x, const float* w, float* out, int64_t M, int64_t K, int64_t N, bool acc) {
  const int64_t full = M / 4 * 4;
  for (int64_t r = 0; r < M; ++r)
    for (int64_t j = 0; j < N; ++j) {
      float v;
      if (r < full) {
        v = 0.0f;
        for (int64_t i = 0; i < K; ++i) v = v + x[r * K + i] * w[j * K + i];
      } else {
        float s[8] = {};
        int64_t i = 0;
        if (K >= 8)
          for (; i + 8 <= K; i += 8)
            for (int k = 0; k < 8; ++k) s[k] = s[k] + x[r * K + i + k] * w[j * K + i + k];
        for (; i < K; ++i) s[0] = s[0] + x[r * K + i] * w[j * K + i];
        v = (s[6] + s[7]) + ((s[4] + s[5]) + ((s[2] + s[3]) + (s[1] + s[0])));
      }
      out[r * N + j] = acc ? out[r * N + j] + v : v;
    }
}

void gemmScalar(const float* A, const float* B, float* Y, int64_t M, int64_t K, int64_t N, bool tr) {
  for (int64_t r = 0; r < M; ++r)
    for (int64_t i = 0; i < K; ++i) {
      const float s = tr ? A[i * M + r] : A[r * K + i];
      if (s == 0.0f) continue;
      for (int64_t j = 0; j < N; ++j) Y[r * N + j] = B[i * N + j] * s + Y[r * N + j];
    }
}

bool sameBits(const Floats& a, const Floats& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 4) == 0);
}

TEST(DenseKernels, EqualTheScalarOrderForSmallShapesIncludingZero) {
  RandomState rng = RandomState::seeded(9);
  llm::setThreads(3);
  for (int64_t M = 0; M <= 9; ++M)
    for (int64_t K : {0, 1, 3, 8, 9, 20})
      for (int64_t N : {0, 1, 5, 16, 17, 33})
        for (bool flag : {false, true}) {
          SCOPED_TRACE("M=" + std::to_string(M) + " K=" + std::to_string(K) + " N=" + std::to_string(N));
          const Floats x = draw(rng, M * K), w = draw(rng, N * K), start = draw(rng, M * N);
          Floats got = start, want = start;
          linearRaw(x.data(), w.data(), got.data(), M, K, N, flag);
          linearScalar(x.data(), w.data(), want.data(), M, K, N, flag);
          ASSERT_TRUE(sameBits(got, want)) << "linearRaw";
          // gemm: Y (M x N) += a (M x K, or K x M) . B (K x N)
          Floats A = draw(rng, M * K), B = draw(rng, K * N);
          for (size_t i = 0; i < A.size(); i += 3) A[i] = 0.0f;  // skipped coefficients
          Floats gy = start, wy = start;
          gemmAcc(A.data(), B.data(), gy.data(), M, K, N, flag);
          gemmScalar(A.data(), B.data(), wy.data(), M, K, N, flag);
          ASSERT_TRUE(sameBits(gy, wy)) << "gemmAcc";
        }
}

// Shapes that reach the wide tiles (eight rows by 32 columns) with their
// leftover rows and columns, and sums longer than one block of B; the
// coefficients are zero nowhere, once in one row group, or every third.
TEST(DenseKernels, WideTilesKeepTheScalarOrder) {
  RandomState rng = RandomState::seeded(12);
  llm::setThreads(2);
  struct Shape3 {
    int64_t M, K, N;
  };
  for (const Shape3 s : {Shape3{8, 5, 32}, Shape3{13, 37, 70}, Shape3{24, 300, 97}, Shape3{20, 1700, 40}})
    for (int zeros : {0, 1, 3})
      for (bool flag : {false, true}) {
        SCOPED_TRACE("M=" + std::to_string(s.M) + " K=" + std::to_string(s.K) + " N=" + std::to_string(s.N) +
                     " zeros=" + std::to_string(zeros) + " flag=" + std::to_string(flag));
        const Floats x = draw(rng, s.M * s.K), w = draw(rng, s.N * s.K), start = draw(rng, s.M * s.N);
        Floats got = start, want = start;
        linearRaw(x.data(), w.data(), got.data(), s.M, s.K, s.N, flag);
        linearScalar(x.data(), w.data(), want.data(), s.M, s.K, s.N, flag);
        ASSERT_TRUE(sameBits(got, want)) << "linearRaw";
        Floats A = draw(rng, s.M * s.K);
        const Floats B = draw(rng, s.K * s.N);
        if (zeros == 1) A[size_t(s.K + 2)] = 0.0f;
        if (zeros == 3)
          for (size_t i = 0; i < A.size(); i += 3) A[i] = 0.0f;
        Floats gy = start, wy = start;
        gemmAcc(A.data(), B.data(), gy.data(), s.M, s.K, s.N, flag);
        gemmScalar(A.data(), B.data(), wy.data(), s.M, s.K, s.N, flag);
        ASSERT_TRUE(sameBits(gy, wy)) << "gemmAcc";
      }
}

TEST(DenseKernels, RowsOfTheLastPartialGroupComeFromDotF32) {
  RandomState rng = RandomState::seeded(10);
  const int64_t M = 6, K = 37, N = 5;
  const Floats x = draw(rng, M * K), w = draw(rng, N * K);
  Floats out(static_cast<size_t>(M * N));
  linearRaw(x.data(), w.data(), out.data(), M, K, N, false);
  for (int64_t r = 4; r < 6; ++r)
    for (int64_t j = 0; j < N; ++j) {
      const float d = llm::dotF32(x.data() + r * K, w.data() + j * K, K);
      EXPECT_EQ(std::memcmp(&out[size_t(r * N + j)], &d, 4), 0);
    }
}

struct Products {
  Floats fwd, gx, gw, gb, mm, ga, gbm;
};

Products runProducts() {
  RandomState rng = RandomState::seeded(11);
  TensorRef x = randn({70, 48}, rng, 1.0, true), w = randn({40, 48}, rng, 1.0, true), b = randn({40}, rng, 1.0, true);
  TensorRef c = randn({70, 40}, rng, 1.0);
  TensorRef y = linear(x, w, b);
  Products p;
  p.fwd = y->data;
  backward(sum(y * c));
  p.gx = x->grad, p.gw = w->grad, p.gb = b->grad;
  TensorRef a = randn({33, 48}, rng, 1.0, true), m = randn({48, 29}, rng, 1.0, true), c2 = randn({33, 29}, rng, 1.0);
  TensorRef z = matmul(a, m);
  p.mm = z->data;
  backward(sum(z * c2));
  p.ga = a->grad, p.gbm = m->grad;
  return p;
}

bool same(const Products& a, const Products& b) {
  return sameBits(a.fwd, b.fwd) && sameBits(a.gx, b.gx) && sameBits(a.gw, b.gw) && sameBits(a.gb, b.gb) &&
         sameBits(a.mm, b.mm) && sameBits(a.ga, b.ga) && sameBits(a.gbm, b.gbm);
}

void nestedRun(void* c, int64_t lo, int64_t hi, int64_t) {
  for (int64_t i = lo; i < hi; ++i) static_cast<Products*>(c)[i] = runProducts();
}

TEST(DenseKernels, ResultsAndGradientsIgnoreTheThreadCountAndABusyPool) {
  llm::setThreads(1);
  const Products ref = runProducts();
  for (int64_t t : {2, 3, 8}) {
    llm::setThreads(t);
    EXPECT_TRUE(same(runProducts(), ref)) << t << " fils";
  }
  // Inside a job every product finds the pool busy and runs on its caller.
  llm::setThreads(4);
  Products inside[2];
  llm::parallelFor(2, nestedRun, inside, 0);
  EXPECT_TRUE(same(inside[0], ref));
  EXPECT_TRUE(same(inside[1], ref));
}

TEST(DenseKernels, ZeroCoefficientsAreSkippedNaNIsNot) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float A[3] = {0.0f, -0.0f, 2.0f};  // one row of Y, K = 3
  const float B[3] = {inf, inf, 1.0f};
  float Y[1] = {0.0f};
  gemmAcc(A, B, Y, 1, 3, 1, false);
  EXPECT_EQ(Y[0], 2.0f);  // 0 x inf added nothing
  const float An[2] = {nan, 1.0f}, Bn[2] = {1.0f, 1.0f};
  float Yn[1] = {0.0f};
  gemmAcc(An, Bn, Yn, 1, 2, 1, false);
  EXPECT_TRUE(std::isnan(Yn[0]));
  // The same through the four-row tiles: row 2's zero skips B's row of
  // infinities while the other rows add it, and row 3's NaN is added.
  Floats At{1, 1, 1, 1, 0, 1, 1, 1};  // 4 x 2, row k = (A[2k], A[2k + 1])
  At[7] = nan;
  Floats Bt(32, 1.0f);
  for (int j = 0; j < 16; ++j) Bt[size_t(j)] = inf;
  Floats Yt(64, 0.0f);
  gemmAcc(At.data(), Bt.data(), Yt.data(), 4, 2, 16, false);
  for (int j = 0; j < 16; ++j) {
    EXPECT_EQ(Yt[size_t(j)], inf);
    EXPECT_EQ(Yt[size_t(32 + j)], 1.0f);
    EXPECT_TRUE(std::isnan(Yt[size_t(48 + j)]));
  }
  // And through the eight-row tiles: row 2 skips the infinities, row 7's
  // NaN is added, the other rows add the infinities.
  Floats Ao(16, 1.0f);  // 8 x 2
  Ao[4] = 0.0f;
  Ao[15] = nan;
  Floats Bo(64, 1.0f);
  for (int j = 0; j < 32; ++j) Bo[size_t(j)] = inf;
  Floats Yo(256, 0.0f);
  gemmAcc(Ao.data(), Bo.data(), Yo.data(), 8, 2, 32, false);
  for (int j = 0; j < 32; ++j) {
    EXPECT_EQ(Yo[size_t(j)], inf);
    EXPECT_EQ(Yo[size_t(64 + j)], 1.0f);
    EXPECT_TRUE(std::isnan(Yo[size_t(224 + j)]));
  }
  // matmul: a zero in a ignores b's row of infinities.
  TensorRef a = fromSeq(std::vector<float>{0.0f, 1.0f}, {1, 2});
  TensorRef b = fromSeq(std::vector<float>{inf, inf, 3.0f, 4.0f}, {2, 2});
  EXPECT_EQ(matmul(a, b)->data, (Floats{3.0f, 4.0f}));
}

TEST(Linear, ShapesLinksAndGradientsOnlyWhereAsked) {
  RandomState rng = RandomState::seeded(12);
  TensorRef x = randn({2, 5, 8}, rng, 1.0), w = randn({16, 8}, rng, 1.0, true);
  TensorRef y = linear(x, w, nullptr);
  EXPECT_EQ(y->shape, (Shape{2, 5, 16}));
  EXPECT_EQ(y->parents.size(), 2u);
  backward(sum(y));
  EXPECT_TRUE(x->grad.empty());
  EXPECT_EQ(w->grad.size(), 128u);
  // A bias that alone requires gradients still links; its gradient is the
  // column sum of the output gradient.
  TensorRef x2 = randn({3, 4}, rng, 1.0), w2 = randn({2, 4}, rng, 1.0), b2 = randn({2}, rng, 1.0, true);
  TensorRef y2 = linear(x2, w2, b2);
  EXPECT_EQ(y2->parents.size(), 3u);
  backward(sum(y2));
  EXPECT_EQ(b2->grad, (Floats{3.0f, 3.0f}));
  // matmul of a 3-D a is 2-D.
  EXPECT_EQ(matmul(randn({2, 3, 4}, rng, 1.0), randn({4, 5}, rng, 1.0))->shape, (Shape{6, 5}));
}

template <class F>
void expectFault(F f, FaultKind kind, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "pas d'erreur, attendu : " << text;
  } catch (const RuntimeFault& e) {
    EXPECT_EQ(e.kind(), kind) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind(text, 0), 0u) << e.what();
  }
}

TEST(Linear, FaultsBeforeWorkAndAfterTheProductForAShortBias) {
  RandomState rng = RandomState::seeded(13);
  TensorRef x = randn({4, 8}, rng, 1.0, true), w = randn({16, 6}, rng, 1.0, true);
  expectFault([&] { linear(x, w, nullptr); }, FaultKind::assertion,
              "autograd(242, 3) `w.cols == K` linear : dimensions incompatibles @[4, 8] · @[16, 6]ᵀ");
  expectFault([&] { matmul(x, w); }, FaultKind::assertion, "autograd(269, 3) `b.rows == K` ");
  expectFault([&] { linear(x, randn({3, 8}, rng, 1.0), randn({2}, rng, 1.0)); }, FaultKind::index, "linear");
  // A longer bias is cut.
  EXPECT_EQ(linear(x, randn({3, 8}, rng, 1.0), randn({5}, rng, 1.0))->shape, (Shape{4, 3}));
  expectFault([&] { linear(newTensor({0, 8}), randn({3, 8}, rng, 1.0), nullptr); }, FaultKind::index, "linear");
  expectFault([&] { matmul(std::make_shared<Tensor>(), w); }, FaultKind::index, "");
  // An input emptied by another graph's backward pass.
  TensorRef h = linear(x, randn({8, 8}, rng, 1.0), nullptr);
  TensorRef y1 = linear(h, randn({3, 8}, rng, 1.0), nullptr);
  TensorRef y2 = linear(h, randn({3, 8}, rng, 1.0), nullptr);
  backward(sum(y1));
  expectFault([&] { backward(sum(y2)); }, FaultKind::index, "");
}

}  // namespace
}  // namespace varno::train
