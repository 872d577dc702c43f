import './dashboard.css';

interface PathFieldProps {
  id: string;
  label: string;
  path: string;
  button: string;
  title?: string;
  onOpen(path: string): void;
}

// A folder shown read-only with a button that opens it in the file manager.
export function PathField({ id, label, path, button, title, onOpen }: PathFieldProps) {
  return (
    <div className="dash-field">
      <label htmlFor={id}>{label}</label>
      <div className="dash-field-row">
        <input id={id} readOnly value={path} />
        <button type="button" title={title} onClick={() => onOpen(path)}>
          {button}
        </button>
      </div>
    </div>
  );
}
