import { Search, X } from "lucide-react";
import { Button } from "../../shared/ui/Button";
import { Input } from "../../shared/ui/Input";

// The search field of the list pages: a ghost input with a clear button that is there only
// while something is typed (and out of the tab order otherwise).
export function SearchRow({
  className,
  value,
  placeholder,
  onChange,
}: {
  className: string;
  value: string;
  placeholder: string;
  onChange: (value: string) => void;
}) {
  return (
    <div className={className}>
      <Search />
      <Input variant="ghost" value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} />
      <Button
        variant="ghost"
        className="icon-button-24 clear-search"
        aria-label="Clear search"
        data-hidden={value === "" ? "true" : "false"}
        tabIndex={value === "" ? -1 : 0}
        onClick={() => onChange("")}
      >
        <X />
      </Button>
    </div>
  );
}
