#include <wyvo/model/canvas/integration.h>

#include <wyvo/model/base/codec_fields.h>

namespace wyvo::model {

const core::RecordCodec<Integration>& Integration::Codec() {
  using R = Integration;
  static const core::RecordCodec<R> codec(
      "Integration", "canvas.Integration",
      codec::WithMeta<R>({codec::FieldOf<codec::PlainText, R, R>("Action", &R::Action),
                          codec::FieldOf<codec::Text<"canvas.TaskMode">, R, R>("TaskMode", &R::TaskMode),
                          codec::FieldOf<codec::Map, R, R>("Parameters", &R::Parameters)}));
  return codec;
}

core::Result<void> Integration::AppendJson(std::string& out) const {
  codec::ObjectWriter w(out);
  w.MetaMembers(Meta);
  w.Text("Action", Action);
  w.Text("TaskMode", TaskMode);
  w.Map("Parameters", Parameters);
  return w.Finish();
}

}  // namespace wyvo::model
