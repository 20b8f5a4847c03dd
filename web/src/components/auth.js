// Button rights. A menu declares the buttons it restricts (`menuBtn` of /menu/getMenu) and the role holds some of
// them (`btns`). An element guarded by a button name is hidden only when the current menu declares that button and
// the role does not hold it; a button the menu does not declare is not restricted, so a page may guard its actions
// before an operator declares any of them.
//   <el-button v-auth="'add'">…</el-button>      <Auth name="add"><el-button>…</el-button></Auth>
//   hasBtn('add') in script code.
// The names the access pages guard are listed in the README (section "Browser console").
import router from '@/router/index.js';

export function hasBtn(name, route = router.currentRoute.value) {
  // The deepest matched record is the page's own menu.
  const meta = route?.meta || {};
  if (!(meta.declaredBtns || []).includes(name)) return true;
  return !!meta.btns && Object.prototype.hasOwnProperty.call(meta.btns, name);
}

function apply(el, binding) {
  if (hasBtn(binding.value)) return;
  el.parentNode?.removeChild(el);
}

export const authDirective = { mounted: apply };
