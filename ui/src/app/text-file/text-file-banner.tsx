// The banner over the text-file editor: the file changed in another program while edited here,
// its bytes did not all decode in the chosen encoding, or its encoding is only a guess.
import type { EncodingWarning } from "./text-saver";

export const warning_text = (encoding: string, warning: Exclude<EncodingWarning, null>) =>
  warning === "guessed"
    ? `无法确定这个文件的编码，现在按 ${encoding} 猜测显示。已暂停自动保存：文字正常请点「确认编码」，有乱码请在右下角「${encoding}」里选择正确的编码重新打开。`
    : `文件里有按 ${encoding} 无法识别的字符（显示为 �），可能是别的编码。已暂停自动保存，请在右下角「${encoding}」里选择正确的编码重新打开。`;

export function TextFileBanner(props: {
  fileName: string;
  conflict: boolean;
  warning: EncodingWarning;
  encoding: string;
  onReload: () => void;
  onOverwrite: () => void;
  onDismissWarning: () => void;
}) {
  if (props.conflict) {
    return (
      <div className="nb-texted-banner is-conflict" role="alert">
        <span>{`「${props.fileName}」已在其他程序里修改。`}</span>
        <button type="button" onClick={props.onReload}>
          载入磁盘上的版本
        </button>
        <button type="button" onClick={props.onOverwrite}>
          用我的内容覆盖
        </button>
      </div>
    );
  }
  if (props.warning === null) return null;
  return (
    <div className="nb-texted-banner is-warning" role="alert">
      <span>{warning_text(props.encoding, props.warning)}</span>
      <button type="button" onClick={props.onDismissWarning}>
        {props.warning === "guessed" ? "确认编码" : "我知道了"}
      </button>
    </div>
  );
}
