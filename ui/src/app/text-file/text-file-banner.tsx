// The banner over the text-file editor: the file changed in another program while edited here,
// or its bytes did not all decode in the chosen encoding.

export const warning_text = (encoding: string) =>
  `文件里有按 ${encoding} 无法识别的字符（显示为 �），可能是别的编码。已暂停自动保存，请在右下角「${encoding}」里选择正确的编码重新打开。`;

export function TextFileBanner(props: {
  fileName: string;
  conflict: boolean;
  warning: boolean;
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
  if (!props.warning) return null;
  return (
    <div className="nb-texted-banner is-warning" role="alert">
      <span>{warning_text(props.encoding)}</span>
      <button type="button" onClick={props.onDismissWarning}>
        我知道了
      </button>
    </div>
  );
}
