/*
 * Interprets schema definitions, where each definition is a token program for one entity type.
 * Schema::read loads the definitions from the bit stream, and Schema::execute runs one against the
 * same reader so that the fields it describes are consumed. SchemaRun walks a definition one
 * statement at a time, with expressions in prefix form. A father-type statement runs another
 * definition in a new Frame. Each token fetched takes one step from a counter the caller shares,
 * and every malformed or unsupported construct throws ParseError at the reader's bit position.
 */
#include "schema.h"

#include <string>

namespace prc {

namespace {

// Codes 0–5 and 7–11 are data tokens read straight from the bit stream; the rest are control,
// variable and operator tokens.
enum Token : std::uint32_t {
  kBoolean = 0,
  kDouble = 1,
  kCharacter = 2,
  kUnsignedInteger = 3,
  kInteger = 4,
  kString = 5,
  kFatherType = 6,
  kVector2D = 7,
  kVector3D = 8,
  kExtent1D = 9,
  kExtent2D = 10,
  kExtent3D = 11,
  kPtrType = 12,
  kPtrSurface = 13,
  kPtrCurve = 14,
  kFor = 15,
  kSimpleFor = 16,
  kIf = 17,
  kElse = 18,
  kBlockStart = 19,
  kBlockVersion = 20,
  kBlockEnd = 21,
  kValueDeclare = 22,
  kValueSet = 23,
  kValueDeclareAndSet = 24,
  kValue = 25,
  kValueConstant = 26,
  kValueFor = 27,
  kValueCurveIs3D = 28,
  kMult = 29,
  kDiv = 30,
  kAdd = 31,
  kSub = 32,
  kLt = 33,
  kLe = 34,
  kGt = 35,
  kGe = 36,
  kEq = 37,
  kNeq = 38,
  kObsolete39 = 39,
  kObsolete40 = 40,
};

// The outermost run has depth 0 and depths above 16 fail, so at most 17 definitions can be active
// at once.
constexpr unsigned kMaxFatherDepth = 16;

}  // namespace

// One execution of a schema definition (with the definitions it calls).
class SchemaRun {
 public:
  SchemaRun(const Schema& schema, BitReader& reader, std::uint64_t& steps_left)
      : schema_(schema), reader_(reader), steps_left_(steps_left) {}

  // A type with no definition reads nothing. The depth check comes after the lookup, so a missing
  // father type never fails on depth.
  void run(std::uint32_t entity_type, unsigned depth) {
    const auto found = schema_.definitions_.find(entity_type);
    if (found == schema_.definitions_.end()) return;
    if (depth > kMaxFatherDepth) fail("schema definitions nest too deeply");
    // Each run starts with an empty variable table and loop counter 0, so a father definition
    // cannot see its caller's variables.
    Frame frame{&found->second, 0, {}, 0, depth};
    // frame_ is restored after the run so that the caller's statement continues on its own tokens.
    Frame* saved = frame_;
    frame_ = &frame;
    while (frame.pc < frame.tokens->size()) statement(false);
    frame_ = saved;
  }

 private:
  // A definition being executed: pc indexes tokens, and variables maps ids to values set by
  // declare or set statements.
  struct Frame {
    const std::vector<std::uint32_t>* tokens;
    std::size_t pc;
    std::unordered_map<std::uint32_t, double> variables;
    double loop_counter;
    unsigned depth;
  };

  [[noreturn]] void fail(const std::string& what) const { throw ParseError("schema: " + what, reader_.bit_position()); }

  // Only fetched tokens cost a step; peek is free.
  std::uint32_t next() {
    if (frame_->pc >= frame_->tokens->size()) fail("definition ends inside an instruction");
    if (steps_left_ == 0) fail("execution takes too many steps");
    --steps_left_;
    return (*frame_->tokens)[frame_->pc++];
  }
  std::uint32_t peek() const {
    if (frame_->pc >= frame_->tokens->size()) fail("definition ends inside an instruction");
    return (*frame_->tokens)[frame_->pc];
  }

  // Reads a data token's value (or nothing when skipping).
  double data(std::uint32_t token, bool skip) {
    // In skip mode nothing is read, so the bit position stays where an untaken branch found it.
    if (skip) return 0.0;
    switch (token) {
      case kBoolean:
        return reader_.read_boolean() ? 1.0 : 0.0;
      case kDouble:
        return reader_.read_double();
      case kCharacter:
        return reader_.read_character();
      case kUnsignedInteger:
        return reader_.read_unsigned_integer();
      case kInteger:
        return reader_.read_integer();
      case kString:
        reader_.read_string();
        return 0.0;
      case kVector2D:
      case kExtent1D:
        // Vector2D and Extent1D each read two doubles, which are discarded.
        for (int i = 0; i < 2; ++i) reader_.read_double();
        return 0.0;
      case kVector3D:
        for (int i = 0; i < 3; ++i) reader_.read_double();
        return 0.0;
      case kExtent2D:
        for (int i = 0; i < 4; ++i) reader_.read_double();
        return 0.0;
      case kExtent3D:
        for (int i = 0; i < 6; ++i) reader_.read_double();
        return 0.0;
      default:
        fail("token " + std::to_string(token) + " is not a data token");
    }
  }

  double expression(bool skip) {
    const std::uint32_t token = next();
    // This test matches the data tokens exactly, leaving kFatherType (6) to fail as an expression.
    if (token <= kString || (token >= kVector2D && token <= kExtent3D)) return data(token, skip);
    switch (token) {
      case kValue: {
        const std::uint32_t id = next();
        if (skip) return 0.0;
        const auto found = frame_->variables.find(id);
        if (found == frame_->variables.end()) fail("variable " + std::to_string(id) + " used before it is set");
        return found->second;
      }
      case kValueConstant:
        // The constant is the next token itself and is taken even when skipping so that pc stays
        // aligned.
        return next();
      case kValueFor:
        return skip ? 0.0 : frame_->loop_counter;
      case kValueCurveIs3D:
        if (skip) return 0.0;
        fail("the 'curve is 3D' value is not supported");
      // An operator is followed by its two operand expressions. For example, kAdd kValueConstant 2
      // kValueFor in loop iteration 3 gives 2 + 3 = 5.
      case kMult:
      case kDiv:
      case kAdd:
      case kSub:
      case kLt:
      case kLe:
      case kGt:
      case kGe:
      case kEq:
      case kNeq: {
        const double a = expression(skip);
        const double b = expression(skip);
        // Both operands are still walked while skipping, so their tokens are consumed.
        if (skip) return 0.0;
        switch (token) {
          case kMult:
            return a * b;
          case kDiv:
            if (b == 0.0) fail("division by zero");
            return a / b;
          case kAdd:
            return a + b;
          case kSub:
            return a - b;
          case kLt:
            // Comparisons yield 1.0 or 0.0, which kIf tests against zero.
            return a < b;
          case kLe:
            return a <= b;
          case kGt:
            return a > b;
          case kGe:
            return a >= b;
          case kEq:
            return a == b;
          default:
            return a != b;
        }
      }
      default:
        fail("unsupported token " + std::to_string(token) + " in an expression");
    }
  }

  // Runs statements up to the matching kBlockEnd, then consumes it.
  void block_body(bool skip) {
    while (peek() != kBlockEnd) statement(skip);
    next();
  }

  std::uint64_t loop_count(double value) const {
    // Zero, negative and NaN counts all give no iterations. Fractions are truncated, so 3.7 runs
    // three times.
    if (!(value > 0.0)) return 0;
    // Each iteration takes at least one step, so a larger count would run out of steps anyway.
    if (value > static_cast<double>(steps_left_)) fail("loop count exceeds the steps left");
    return static_cast<std::uint64_t>(value);
  }

  void loop(std::uint64_t count) {
    // The body starts at the current pc; each iteration rewinds to it, and pc is left after the
    // last pass.
    const std::size_t body = frame_->pc;
    const double saved_counter = frame_->loop_counter;
    // A zero count still walks the body in skip mode to move pc past it.
    if (count == 0) {
      statement(true);
      return;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      frame_->pc = body;
      frame_->loop_counter = static_cast<double>(i);
      statement(false);
    }
    frame_->loop_counter = saved_counter;
  }

  void statement(bool skip) {
    const std::uint32_t token = peek();
    switch (token) {
      // The father type's definition runs in place, reading its fields before this definition
      // continues.
      case kFatherType: {
        next();
        const std::uint32_t father = next();
        if (!skip) run(father, frame_->depth + 1);
        return;
      }
      case kPtrType:
      case kPtrSurface:
      case kPtrCurve:
        next();
        // kPtrType carries one operand token more than the surface and curve forms.
        if (token == kPtrType) next();
        if (!skip)
          fail("object pointers in schema definitions are not supported (token " + std::to_string(token) + ")");
        return;
      case kFor: {
        next();
        const double count = expression(skip);
        // While skipping, the count expression is walked without reading, and the body is skipped
        // once.
        if (skip)
          statement(true);
        else
          loop(loop_count(count));
        return;
      }
      case kSimpleFor: {
        next();
        if (skip) {
          statement(true);
          return;
        }
        // Here the count comes from the bit stream, not from the definition.
        loop(loop_count(reader_.read_integer()));
        return;
      }
      case kIf: {
        next();
        const bool condition = expression(skip) != 0.0;
        statement(skip || !condition);
        // The end check lets an if be the last statement without peek failing.
        if (frame_->pc < frame_->tokens->size() && peek() == kElse) {
          next();
          statement(skip || condition);
        }
        return;
      }
      case kBlockStart:
        next();
        block_body(skip);
        return;
      case kBlockVersion: {
        next();
        const std::uint32_t version = next();
        // The body runs only for versions newer than kReaderVersion: 8138 runs, while 8137 is
        // skipped.
        block_body(skip || !(Schema::kReaderVersion < version));
        return;
      }
      case kValueDeclare: {
        next();
        const std::uint32_t id = next();
        if (!skip) frame_->variables[id] = 0.0;
        return;
      }
      case kValueSet:
      case kValueDeclareAndSet: {
        next();
        const std::uint32_t id = next();
        const double value = expression(skip);
        if (!skip) frame_->variables[id] = value;
        return;
      }
      // Each obsolete token is consumed together with one operand.
      case kObsolete39:
      case kObsolete40:
        next();
        next();
        return;
      case kElse:
      case kBlockEnd:
        fail("unexpected token " + std::to_string(token));
      default:
        // A bare expression is evaluated for its reads, for example a data token that skips a
        // field.
        expression(skip);
        return;
    }
  }

  const Schema& schema_;
  BitReader& reader_;
  Frame* frame_ = nullptr;
  std::uint64_t& steps_left_;
};

Schema Schema::read(BitReader& reader) {
  Schema schema;
  const std::uint32_t count = reader.read_unsigned_integer();
  // Each definition begins with two unsigned integers, so the count is checked against twice that
  // before anything is read.
  reader.require(std::size_t{count} * 2, "schema definitions");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t entity_type = reader.read_unsigned_integer();
    const std::uint32_t token_count = reader.read_unsigned_integer();
    reader.require(token_count, "schema tokens");
    std::vector<std::uint32_t> tokens(token_count);
    for (auto& token : tokens) token = reader.read_unsigned_integer();
    // When an entity type appears twice, the later definition replaces the earlier one.
    schema.definitions_[entity_type] = std::move(tokens);
  }
  return schema;
}

void Schema::execute(std::uint32_t entity_type, BitReader& reader, std::uint64_t& steps_left) const {
  // With no definitions there is nothing to run, so no SchemaRun is built.
  if (definitions_.empty()) return;
  SchemaRun(*this, reader, steps_left).run(entity_type, 0);
}

}  // namespace prc
