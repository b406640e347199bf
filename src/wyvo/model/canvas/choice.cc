#include <wyvo/model/canvas/choice.h>

#include <wyvo/model/base/codec_fields.h>

namespace wyvo::model {

std::vector<TaskName> Choice::Passages() const {
  std::vector<TaskName> passages;
  passages.reserve(Branches.size() + 1);
  passages.push_back(Default);
  for (const ChoiceBranch& branch : Branches) passages.push_back(branch.Meta.Next);
  return passages;
}

const core::RecordCodec<Choice>& Choice::Codec() {
  using R = Choice;
  static const core::RecordCodec<R> codec(
      "Choice", "canvas.Choice",
      codec::WithMeta<R>(
          {codec::FieldOf<codec::ListOf<codec::Std<ChoiceBranch>, "[]*">, R, R>("Branches", &R::Branches),
           codec::FieldOf<codec::TaskNameText, R, R>("Default", &R::Default)}));
  return codec;
}

core::Result<void> Choice::AppendJson(std::string& out) const {
  codec::ObjectWriter w(out);
  w.MetaMembers(Meta);
  w.Records("Branches", Branches);
  w.Text("Default", Default);
  return w.Finish();
}

}  // namespace wyvo::model
