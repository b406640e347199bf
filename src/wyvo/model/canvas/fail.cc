#include <wyvo/model/canvas/fail.h>

#include <wyvo/model/base/codec_fields.h>

namespace wyvo::model {

const core::RecordCodec<Fail>& Fail::Codec() {
  static const core::RecordCodec<Fail> codec(
      "Fail", "canvas.Fail",
      codec::WithMeta<Fail>({codec::FieldOf<codec::ErrCodeText, Fail, UnitError>("Code", &UnitError::Code),
                             codec::FieldOf<codec::PlainText, Fail, UnitError>("Detail", &UnitError::Detail)}));
  return codec;
}

core::Result<void> Fail::AppendJson(std::string& out) const {
  codec::ObjectWriter w(out);
  w.MetaMembers(Meta);
  w.Text("Code", Code);
  w.Text("Detail", Detail);
  return w.Finish();
}

}  // namespace wyvo::model
