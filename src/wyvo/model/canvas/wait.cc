#include <wyvo/model/canvas/wait.h>

#include <wyvo/model/base/codec_fields.h>

namespace wyvo::model {

const core::RecordCodec<Wait>& Wait::Codec() {
  static const core::RecordCodec<Wait> codec(
      "Wait", "canvas.Wait",
      codec::WithMeta<Wait>(
          {codec::FieldOf<codec::Optional<codec::Int>, Wait, Wait>("Seconds", &Wait::Seconds),
           codec::FieldOf<codec::Optional<codec::PlainText>, Wait, Wait>("UntilDateTime", &Wait::UntilDateTime)}));
  return codec;
}

core::Result<void> Wait::AppendJson(std::string& out) const {
  codec::ObjectWriter w(out);
  w.MetaMembers(Meta);
  w.OptionalInt("Seconds", Seconds);
  w.OptionalText("UntilDateTime", UntilDateTime);
  return w.Finish();
}

}  // namespace wyvo::model
