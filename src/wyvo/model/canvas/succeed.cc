#include <wyvo/model/canvas/succeed.h>

#include <wyvo/model/base/codec_fields.h>

namespace wyvo::model {

const core::RecordCodec<Succeed>& Succeed::Codec() {
  static const core::RecordCodec<Succeed> codec("Succeed", "canvas.Succeed", codec::WithMeta<Succeed>({}));
  return codec;
}

core::Result<void> Succeed::AppendJson(std::string& out) const {
  codec::ObjectWriter w(out);
  w.MetaMembers(Meta);
  return w.Finish();
}

}  // namespace wyvo::model
