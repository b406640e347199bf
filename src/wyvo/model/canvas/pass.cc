#include <wyvo/model/canvas/pass.h>

#include <wyvo/model/base/codec_fields.h>

namespace wyvo::model {

const core::RecordCodec<Pass>& Pass::Codec() {
  static const core::RecordCodec<Pass> codec("Pass", "canvas.Pass", codec::WithMeta<Pass>({}));
  return codec;
}

core::Result<void> Pass::AppendJson(std::string& out) const {
  codec::ObjectWriter w(out);
  w.MetaMembers(Meta);
  return w.Finish();
}

}  // namespace wyvo::model
